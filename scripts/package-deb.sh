#!/usr/bin/env bash
# Builds the Debian packages of lonvar-remote, the remote site:
#   build/dist/lonvar-remote_<version>_amd64.deb   for x86-64 boxes
#   build/dist/lonvar-remote_<version>_arm64.deb   for a Raspberry Pi (64-bit) and the like
# <version> is the one in src/resources/version.h. Each is built by dpkg-buildpackage and
# debhelper (packaging/debian) from a copy of the sources in build/deb/<arch>: natively,
# and with the cross toolchain of the ARM tests (cmake/aarch64-linux-gnu.cmake). Installs
# what is missing first; works on a clean clone.
#
# Usage: bash scripts/package-deb.sh [output folder]   (default build/dist)
# LONVAR_NO_SETUP=1 skips the package check (the tests set it: they run after it).
set -euo pipefail
out=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
source scripts/lonvar_version.sh
out=${out:-$PWD/build/dist}

[[ -n ${LONVAR_NO_SETUP:-} ]] || bash scripts/setup.sh

version=$(lonvar_version)
# The changelog's date: the last commit's, so that a build of one commit is the same
# package whenever it is made; today where there is no git history.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
mkdir -p "$out"
for arch in amd64 arm64; do
    work=$PWD/build/deb/$arch
    stage=$work/lonvar-remote-$version
    rm -rf "$work"
    mkdir -p "$stage"
    cp -a CMakeLists.txt cmake src tests tools bench packaging "$stage/"
    cp -a packaging/debian "$stage/debian"
    cp packaging/lonvar-remote.service "$stage/debian/lonvar-remote.service"
    sed -i "s/@VERSION@/$version/; s/@DATE@/$(date -d "$date" +%Y-%m-%d)/" "$stage/packaging/lonvar-remote.1"
    cat >"$stage/debian/changelog" <<END
lonvar-remote ($version) unstable; urgency=medium

  * Lonvar $version.

 -- Lonvar developers <lonvar@example.org>  $date
END
    options=(-b -us -uc --host-arch "$arch")
    # The cross build's needs (the ARM compiler, libsodium-dev:arm64,
    # libmicrohttpd-dev:arm64) are not written as build dependencies: setup.sh installs them.
    [[ $arch == "$(dpkg --print-architecture)" ]] || options+=(-d)
    echo "-- lonvar-remote_${version}_$arch.deb"
    (cd "$stage" && DEB_BUILD_OPTIONS=noddebs dpkg-buildpackage "${options[@]}" >"$work/build.log" 2>&1) ||
        { tail -40 "$work/build.log"; exit 1; }
    mv "$work/lonvar-remote_${version}_$arch.deb" "$out/"
    echo "$out/lonvar-remote_${version}_$arch.deb"
done
