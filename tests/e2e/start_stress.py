"""Start many stations, one after another, each in a fresh prefix copy, and report how long
the driver took to give its first answer and the main window to show.

    /usr/bin/python3 tests/e2e/start_stress.py 100              # the harness's order
    /usr/bin/python3 tests/e2e/start_stress.py 100 --together   # the old order

`--together` replays the order the harness used before: lonvar.exe, then at once the
driver, both booting the fresh prefix, and the driver's first command is `find` (45 s in
the driver, its answer awaited 75 s). The driver itself is today's: it connects to the
prefix's desktop as it starts, not in its first `find`. A start that fails (no answer, no window)
is reported with the prefix's processes at that moment and whether the program's window
was up, and counted; the run goes on. It reports figures and never fails on time. Run two
at once to load the machine as `pytest -n 2` does."""

import argparse
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

from lonvar_e2e import config  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.driver import Driver  # noqa: E402
from lonvar_e2e.paths import driver_exe  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402


def one_start(folder: Path, together: bool) -> tuple[float | None, float]:
    """Seconds to the driver's first answer (None in the old order: its first command is
    find) and to the main window."""
    display = Display(folder / "xvfb.log")
    station = None
    try:
        station = Station(folder, clone_prefix(folder / "prefix"), display)
        station.write_config(config.image())
        started = time.monotonic()
        if together:
            station.start(preexec_fn=lambda: None)  # no driver first
            station._driver = Driver(driver_exe(), station.env, folder / "driver.log", ping=False)
        else:
            station.start()
        answered = None if together else time.monotonic() - started
        station.main_window()  # find: 45 s in the driver, its answer awaited 75 s
        return answered, time.monotonic() - started
    except Exception as failure:
        shown = "not asked"
        if station is not None and station.running():
            # Another driver, started now into the booted prefix, looks for the window.
            try:
                seer = Driver(driver_exe(), station.env, folder / "seer.log")
                shown = "up" if any(w.cls == "LonvarClass" for w in seer.windows()) else "not up"
                seer.stop()
            except Exception as second:
                shown = f"unknown ({second})"
        raise RuntimeError(f"{failure}; lonvar.exe {'running' if station and station.running() else 'not running'}, "
                           f"its main window {shown}") from None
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
    parser.add_argument("--together", action="store_true",
                        help="the old order: lonvar.exe and the driver at once, first command find")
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
        if answered is not None:
            answers.append(answered)
        windows.append(shown)
        first = "" if answered is None else f"driver answered after {answered:.1f} s, "
        print(f"{n}: {first}window after {shown:.1f} s", flush=True)
        shutil.rmtree(folder, ignore_errors=True)
    order = "together (old order)" if args.together else "driver first"
    print(f"{order}: {args.rounds} starts, {len(failures)} failed")
    print(f"  driver's first answer: {spread(answers)}")
    print(f"  main window:           {spread(windows)}")
    if not failures:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
