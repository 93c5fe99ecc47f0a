"""Runs the Windows layers' GoogleTest programs under Wine, each in a Wine prefix of its
own (a copy of the end-to-end tests' template) on an X display of its own (the test
window is a real window), and says plainly how each one ended.

    run_under_wine.py EXE [EXE...]

A 32-bit program is run only where this machine runs 32-bit Wine; it is reported as not
run otherwise. Exits non-zero when any program that ran failed, or did not end within
its time."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))

from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.paths import REPO  # noqa: E402
from lonvar_e2e.pe_file import PeFile  # noqa: E402
from lonvar_e2e.prefix import WINE, clone_prefix, stop_wineserver, wine32_usable, wine_env  # noqa: E402

TIME_LIMIT_S = 300  # the programs take some 15 s


X86_64 = 0x8664  # the PE header's machine field of a 64-bit program


def run(program: Path) -> bool:
    bits = "64-bit" if PeFile(program).machine == X86_64 else "32-bit"
    title = f"Windows layers' tests under Wine ({bits}, {program.name})"
    if bits == "32-bit" and not wine32_usable():
        print(f"{title}: NOT RUN, this machine runs no 32-bit Wine", flush=True)
        return True
    folder = Path(tempfile.mkdtemp(prefix="win32-layer-tests-", dir=REPO / "build"))
    prefix = clone_prefix(folder / "prefix")
    display = Display(folder / "xvfb.log")
    try:
        try:
            done = subprocess.run([*WINE, str(program)], env=wine_env(prefix, display.name),
                                  stdin=subprocess.DEVNULL, timeout=TIME_LIMIT_S)
            passed = done.returncode == 0
            outcome = "PASSED" if passed else f"FAILED (exit code {done.returncode})"
        except subprocess.TimeoutExpired:
            passed, outcome = False, f"FAILED (did not end within {TIME_LIMIT_S} s)"
    finally:
        stop_wineserver(prefix)
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{title}: {outcome}", flush=True)
    return passed


def main(programs: list[str]) -> int:
    if not programs:
        print(__doc__)
        return 2
    results = [run(Path(p).resolve()) for p in programs]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
