#!/usr/bin/env bash
# Builds lonvar.exe (MinGW-w64 cross build, build/win) and the native station code,
# unit tests and keyer simulator (build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/win

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native
