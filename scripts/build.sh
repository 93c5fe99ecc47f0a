#!/usr/bin/env bash
# Builds lonvar.exe (MinGW-w64 cross builds: 64-bit in build/win with the e2e test
# driver, 32-bit in build/win32, each with the Windows layers' tests) and the native
# station code, unit tests and keyer simulator (build/native).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_tree.sh

build_tree build/win Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The 32-bit exe and its Windows layers' tests: the test driver of build/win drives either exe.
build_tree build/win32 Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake --target lonvar \
    --target win32_layer_tests
build_tree build/native Debug
