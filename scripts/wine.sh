#!/usr/bin/env bash
# Starts a Windows program under Wine, the way this machine can: `scripts/wine.sh PROGRAM
# [ARGS...]`, as `wine PROGRAM [ARGS...]` would (`wine.sh wineboot -i`, `wine.sh reg add ...`).
#
# Where the kernel runs 32-bit programs this is Debian's `wine`, as it is. Where it does
# not, it is Wine's 64-bit loader itself: Debian's `wine` starts the 32-bit loader whenever
# wine32 is installed, which such a kernel refuses ("Exec format error"), so a wine32 left
# from an earlier install would otherwise break every call. WINELOADER makes Wine start the
# processes it starts itself (services, the desktop, start.exe) with the same loader.
#
# A 64-bit program file goes to the 64-bit loader on every machine. Debian's `wine` with
# wine32 installed would hand it to start.exe instead, and start.exe has been seen to fail
# now and then in a freshly made prefix ("Application could not be started, or no
# application associated with the specified file.") before the program ever ran.
set -euo pipefail
wine64=/usr/lib/wine/wine64

# Whether FILE is a 64-bit (x86-64) Windows program: its PE header's machine field.
pe_x86_64() {
    [[ -f $1 ]] || return 1
    local header machine
    header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [[ $header =~ ^[0-9]+$ ]] || return 1
    machine=$(od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' ') || return 1
    [[ $machine == 8664 ]]
}

# Without address randomization. Wine's loader is a program at a fixed address, and the
# kernel starts its heap at a random place up to 1 GB above it, which now and then covers
# 0x7ffe0000, the page every Windows process must have for its shared user data. Debian's
# Wine has no preloader to claim that page first, so such a process ends at once with exit
# code 1 ("failed to map the shared user data", an error that WINEDEBUG=-all hides): about
# one start in 4000 of any Wine process, the driver, the program and Wine's own services
# alike. Unrandomized, the heap starts where the loader ends, 48 MB below that page; the
# flag is inherited by every process Wine starts from this one, its server among them.
fixed_layout=(setarch "$(uname -m)" --addr-no-randomize)
# A container whose seccomp profile refuses that flag refuses setarch itself: Wine then runs
# as before (randomized), and test_machine_probe.py's layout check says so.
"${fixed_layout[@]}" true 2>/dev/null || fixed_layout=()

if [[ -x $wine64 ]] && ! bash "$(dirname "${BASH_SOURCE[0]}")/runs_i386.sh"; then
    export WINELOADER=$wine64
    exec "${fixed_layout[@]}" "$wine64" "$@"
fi
if [[ -x $wine64 && $# -gt 0 ]] && pe_x86_64 "$1"; then
    exec "${fixed_layout[@]}" "$wine64" "$@"
fi
exec "${fixed_layout[@]}" wine "$@"
