#!/usr/bin/env bash
# Starts a Windows program under Wine, the way this machine can: `scripts/wine.sh PROGRAM
# [ARGS...]`, as `wine PROGRAM [ARGS...]` would (`wine.sh wineboot -i`, `wine.sh reg add ...`).
#
# Where the kernel runs 32-bit programs this is Debian's `wine`, as it is. Where it does
# not, it is Wine's 64-bit loader itself: Debian's `wine` starts the 32-bit loader whenever
# wine32 is installed, which such a kernel refuses ("Exec format error"), so a wine32 left
# from an earlier install would otherwise break every call. WINELOADER makes Wine start the
# processes it starts itself (services, the desktop, start.exe) with the same loader.
set -euo pipefail
wine64=/usr/lib/wine/wine64
if [[ -x $wine64 ]] && ! bash "$(dirname "${BASH_SOURCE[0]}")/runs_i386.sh"; then
    export WINELOADER=$wine64
    exec "$wine64" "$@"
fi
exec wine "$@"
