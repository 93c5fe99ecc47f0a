#!/usr/bin/env bash
# Builds the release zips for Windows users:
#   build/dist/lonvar-<version>-win64.zip   64-bit lonvar.exe and the operator's guide
#   build/dist/lonvar-<version>-win32.zip   32-bit lonvar.exe and the operator's guide
# <version> is the one in src/resources/version.h, which the exe's version resource carries.
# Installs what is missing and builds both exes first; works on a clean clone.
#
# Usage: bash scripts/package.sh [output folder]   (default build/dist)
# LONVAR_NO_SETUP=1 skips the package check (the tests set it: they run after it).
set -euo pipefail
out=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
source scripts/build_tree.sh
source scripts/lonvar_version.sh
out=${out:-$PWD/build/dist}

[[ -n ${LONVAR_NO_SETUP:-} ]] || bash scripts/setup.sh

version=$(lonvar_version)

mkdir -p "$out"
for flavour in win64:build/win:x86_64 win32:build/win32:i686; do
    IFS=: read -r name build arch <<<"$flavour"
    build_tree "$build" Release -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" --target lonvar

    # The zip holds the exe without its debug sections (a third of the size) and the guide,
    # at its top level: Windows' "Extract All" puts them in a folder of their own.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    "$arch-w64-mingw32-strip" -o "$stage/lonvar.exe" "$build/lonvar.exe"
    cp docs/lonvar-guide.html "$stage/lonvar-guide.html"
    zip=$out/lonvar-$version-$name.zip
    rm -f "$zip"
    /usr/bin/python3 - "$zip" "$stage/lonvar.exe" "$stage/lonvar-guide.html" <<'EOF'
import sys, zipfile
from pathlib import Path
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for path in sys.argv[2:]:
        z.write(path, Path(path).name)
EOF
    rm -rf "$stage"
    trap - EXIT
    echo "$zip"
done
