#!/usr/bin/env bash
# Builds lonvar.exe (MinGW-w64 cross builds: 64-bit in build/win with the e2e test
# driver, 32-bit in build/win32) and the native station code, unit tests and keyer
# simulator (build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/win

# The 32-bit exe alone: the test driver of build/win drives either exe.
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null
cmake --build build/win32 --target lonvar

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native
