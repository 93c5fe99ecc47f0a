"""Start many stations, one after another, each in a fresh prefix copy, and report how long
the driver took to give its first answer and the main window to show.

    /usr/bin/python3 tests/e2e/start_stress.py 100              # the harness's order
    /usr/bin/python3 tests/e2e/start_stress.py 100 --together   # lonvar.exe and the driver
                                                                # at the same moment

`--together` is the order the harness used before: lonvar.exe, then at once the driver, both
booting the fresh prefix. A start that fails (no answer, no window) is reported and counted;
the run goes on. It reports figures and never fails on time. Run two at once to load the
machine as `pytest -n 2` does."""

import argparse
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from lonvar_e2e import config  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402


def one_start(folder: Path, together: bool) -> tuple[float, float]:
    display = Display(folder / "xvfb.log")
    station = None
    try:
        station = Station(folder, clone_prefix(folder / "prefix"), display)
        station.write_config(config.image())
        started = time.monotonic()
        if together:
            station.start(preexec_fn=lambda: None)  # no driver first
            station.driver  # noqa: B018 (started at once, its first answer awaited)
        else:
            station.start()
        answered = time.monotonic() - started
        station.main_window()
        return answered, time.monotonic() - started
    finally:
        try:
            if station is not None:
                station.stop()
        finally:
            display.stop()


def spread(values: list) -> str:
    if not values:
        return "none"
    values = sorted(values)
    return (f"median {values[len(values) // 2]:.1f} s, 90th {values[int(len(values) * 0.9)]:.1f} s, "
            f"max {values[-1]:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rounds", type=int)
    parser.add_argument("--together", action="store_true", help="start lonvar.exe and the driver at once")
    args = parser.parse_args()
    template_prefix()
    answers, windows, failures = [], [], []
    work = Path(tempfile.mkdtemp(prefix="lonvar-start-stress-"))
    for n in range(args.rounds):
        folder = work / f"start-{n}"
        folder.mkdir()
        try:
            answered, shown = one_start(folder, args.together)
        except Exception as failure:
            failures.append(n)
            print(f"{n}: FAILED: {failure} (logs in {folder})", flush=True)
            continue
        answers.append(answered)
        windows.append(shown)
        print(f"{n}: driver answered after {answered:.1f} s, window after {shown:.1f} s", flush=True)
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{'together' if args.together else 'driver first'}: {args.rounds} starts, {len(failures)} failed")
    print(f"  driver's first answer: {spread(answers)}")
    print(f"  main window:           {spread(windows)}")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
