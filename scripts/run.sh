#!/usr/bin/env bash
# Runs lonvar.exe under Wine with the keyer simulator as its COM1.
#
# With a screen (DISPLAY set) the main window comes up there and the command ends when
# you leave the program. Without one, the program runs on a virtual screen (Xvfb): the
# command waits for the main window, saves a screenshot of it as
# build/run/lonvar-main-window.png and ends the program again.
#
# While it runs, the simulator takes commands (see tools/keyer-sim/README.md) written
# into build/run/keyer-sim.in, e.g.  echo "paddle L" > build/run/keyer-sim.in
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup.sh
bash scripts/build.sh

run=$repo/build/run
mkdir -p "$run/station"
cp build/win/lonvar.exe "$run/station/lonvar.exe"

export WINEPREFIX=$run/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
pids=()
cleanup() {
    wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

headless=0
if [[ -z "${DISPLAY:-}" ]]; then
    headless=1
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [[ -s "$run/xvfb.display" ]] && break; sleep 0.1; done
    export DISPLAY=":$(head -1 "$run/xvfb.display")"
fi

# Every Windows program starts through scripts/wine.sh: it picks the loader this machine runs.
wine=(bash scripts/wine.sh)
# A prefix made before 32-bit Wine was installed has no 32-bit DLLs, which `wine` then
# needs even to run `reg`: make it anew.
if [[ -e /usr/lib/wine/wine && ! -e $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]] \
        && bash scripts/runs_i386.sh; then
    rm -rf "$WINEPREFIX"
fi
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Preparing the Wine prefix (once)..."
    "${wine[@]}" wineboot -i >/dev/null 2>&1
fi
# Without a window manager Wine waits for one at every box and exit; tell it not to.
managed=Y
[[ $headless -eq 1 ]] && managed=N
"${wine[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d $managed /f >/dev/null 2>&1

# The keyer simulator on a pseudo-terminal, mapped to COM1 of the prefix.
sim=build/native/tools/keyer-sim/keyer-sim
rm -f "$run/keyer-sim.in" "$run/keyer-pty"
mkfifo "$run/keyer-sim.in"
"$sim" --link "$run/keyer-pty" <"$run/keyer-sim.in" >"$run/keyer-sim.out" 2>&1 &
pids+=($!)
exec {sim_in}>"$run/keyer-sim.in"  # keeps the simulator's input open
for _ in $(seq 100); do [[ -e "$run/keyer-pty" ]] && break; sleep 0.1; done
"${wine[@]}" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$run/keyer-pty" /f >/dev/null 2>&1
wineserver -w

echo "Starting lonvar.exe on $DISPLAY (keyer simulator on COM1: $(readlink "$run/keyer-pty"))"
"${wine[@]}" "$run/station/lonvar.exe" &
lonvar=$!
pids+=($lonvar)

if [[ $headless -eq 0 ]]; then
    wait $lonvar || true
    exit 0
fi

# The main window's caption: the name and major.minor of src/resources/version.h.
caption="Lonvar $(sed -n 's/^#define LONVAR_VERSION_\(MAJOR\|MINOR\) \([0-9]\+\)$/\2/p' \
    src/resources/version.h | paste -sd.)"
window=""
for _ in $(seq 600); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v caption="\"$caption\"" 'index($0, caption) {print $1; exit}')
    [[ -n "$window" ]] && break
    sleep 0.1
done
if [[ -z "$window" ]]; then
    echo "The main window did not come up within 60 s." >&2
    exit 1
fi
sleep 1  # let the first paint finish before the picture is taken
import -display "$DISPLAY" -window "$window" "$run/lonvar-main-window.png"
echo "Main window is up; screenshot saved as $run/lonvar-main-window.png"
