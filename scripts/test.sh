#!/usr/bin/env bash
# Runs every test of Lonvar: native unit tests (plain, ASan/UBSan, TSan, and the 64-bit
# ARM build under qemu-user), the Windows layers' tests under Wine, lonvar-remote's Debian
# packages (built, checked, and as root installed, removed and purged), the fuzz targets for
# a short while each, and the end-to-end tests of the real lonvar.exe under Wine and Xvfb.
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_tree.sh

step() { printf '\n==== %s\n' "$*"; }

step "Packages"
bash scripts/setup.sh

step "Includes run one way: front ends, station core, subsystems, settings record"
python3 scripts/check_includes.py

step "Keyer bytes spelled once: by their names in src/keyer/keyer_protocol.h"
python3 scripts/check_keyer_words.py

step "Build: lonvar.exe and native"
bash scripts/build.sh

step "Unit tests"
ctest --test-dir build/native --output-on-failure -j2

step "Windows layers' tests (COM port, keyer loops, sockets, faults injected) under Wine"
/usr/bin/python3 tests/unit/win32/run_under_wine.py build/win/win32_layer_tests.exe \
    build/win32/win32_layer_tests.exe

step "Debian packages of lonvar-remote: built, checked, installed, removed and purged"
LONVAR_NO_SETUP=1 bash scripts/package-deb.sh
/usr/bin/python3 tests/package/check_debs.py

step "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_tree build/asan Debug -DLONVAR_SANITIZE=ON
ctest --test-dir build/asan --output-on-failure -j2

step "Unit tests under ThreadSanitizer"
build_tree build/tsan Debug -DLONVAR_TSAN=ON
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build/tsan --output-on-failure -j2

step "Build for 64-bit ARM; its unit tests under qemu-aarch64"
# Optimised, as it would run on the board: under qemu the CPU-bound sequence tests take
# a twentieth of a Debug build's time.
build_tree build/arm RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The ARM binaries run under qemu-aarch64 (the toolchain file makes it ctest's emulator).
ctest --test-dir build/arm --output-on-failure --no-tests=error -j2

step "Fuzz targets (short runs: any crash fails)"
CC=clang CXX=clang++ build_tree build/fuzz RelWithDebInfo -DLONVAR_FUZZ=ON
for target in build/fuzz/*_fuzz; do
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [[ -d tests/fuzz/seeds/$name ]] && seeds=("tests/fuzz/seeds/$name")
    echo "-- $name"
    "$target" -max_total_time="${LONVAR_FUZZ_SECONDS:-20}" -print_final_stats=0 "$corpus" "${seeds[@]}" \
        2>build/fuzz/$name.log || { tail -50 build/fuzz/$name.log; exit 1; }
done

step "End-to-end tests: lonvar.exe under Wine"
/usr/bin/python3 -m pytest tests/e2e -n 2 -p no:cacheprovider "$@"
