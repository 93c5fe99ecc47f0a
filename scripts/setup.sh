#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Lonvar need, and
# nothing when they are all there already. Safe to run again and again.
#
# 32-bit Wine (wine32:i386, which runs the 32-bit exe) is installed only where the kernel
# runs 32-bit programs: elsewhere every i386 program fails, and with wine32 installed so
# would Debian's `wine` command (scripts/wine.sh then uses the 64-bit loader directly).
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    googletest libgtest-dev libbenchmark-dev
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine xvfb x11-utils imagemagick socat
    python3 python3-pytest python3-pytest-xdist python3-pytest-timeout
    g++-aarch64-linux-gnu qemu-user
    libsodium-dev:amd64 libsodium-dev:arm64
    # lonvar-remote's status page: its HTTP server (the arm64 one for the ARM build) and
    # the browser its end-to-end tests run it in.
    libmicrohttpd-dev:amd64 libmicrohttpd-dev:arm64 chromium
    # lonvar-remote's Debian packages (scripts/package-deb.sh) and their checks: the ARM
    # C++ library tells dpkg-shlibdeps what the arm64 binary depends on.
    debhelper dpkg-dev lintian systemd libstdc++6:arm64
)

installed() {
    [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

runs_32bit=0
if bash "$here/runs_i386.sh"; then
    runs_32bit=1
    packages+=(wine32:i386)
elif installed wine32:i386; then
    echo "Note: wine32:i386 is installed, but this machine's kernel cannot run 32-bit programs," \
         "so Debian's 'wine' command fails here. Lonvar's scripts start Wine's 64-bit loader" \
         "directly (scripts/wine.sh); 'apt-get remove wine32:i386' makes plain 'wine' work again."
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from Debian's i386 architecture.
if [[ $runs_32bit -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
# The link's cryptography and the status page's HTTP server for the ARM build come from
# Debian's arm64 architecture.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${as_root[@]}" dpkg --add-architecture arm64
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
if [[ $runs_32bit -eq 0 ]]; then
    echo "This machine's kernel cannot run 32-bit (i386) programs: 32-bit Wine is not installed," \
         "and the 32-bit exe is built and checked but not run."
fi
