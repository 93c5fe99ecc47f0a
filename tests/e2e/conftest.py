"""Fixtures of the end-to-end tests: every test gets its own folder, Wine prefix, X display
and program, and everything is torn down after it, also when it fails."""

import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from lonvar_e2e.builds import NO_32BIT_KERNEL  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.paths import driver_exe, lonvar_exe  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line("markers", "e2e: runs lonvar.exe under Wine")


@pytest.fixture(scope="session")
def built_programs():
    missing = [str(p) for p in (lonvar_exe(), driver_exe()) if not p.exists()]
    if missing:
        pytest.fail("not built: " + ", ".join(missing) + " (cmake --build build/win)", pytrace=False)
    template_prefix()  # built once for all workers, before any test clock runs


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"report_{report.when}", report)


def _failed(request) -> bool:
    return any(getattr(getattr(request.node, f"report_{when}", None), "failed", False)
               for when in ("setup", "call"))


@pytest.fixture
def station_factory(built_programs, tmp_path, request):
    """Makes stations, each with its own folder, prefix and display. A test that needs one
    station uses the `station` fixture; a test of two linked stations calls this twice."""
    made = []

    def make(name="station") -> Station:
        folder = tmp_path / name
        folder.mkdir()
        display = Display(folder / "xvfb.log")
        try:
            prefix = clone_prefix(folder / "prefix")
            made.append(Station(folder, prefix, display))
        except Exception:
            display.stop()
            raise
        return made[-1]

    yield make

    for st in made:
        try:
            if _failed(request):
                shot = st.folder / "screen.png"
                taken = st.display.screenshot(shot)
                print(f"\n--- {st.folder.name}: what the program showed ---\n{st.describe()}")
                if taken:
                    print(f"screenshot: {shot}")
                if st.process is not None:
                    print(f"lonvar.exe exit code: {st.process.poll()}")
            if st.startup_seconds is not None:
                print(f"{st.folder.name}: main window {st.startup_seconds:.2f} s after start")
        finally:
            try:
                st.stop()
            finally:
                st.display.stop()
                # The prefix is large and rebuilt per test; the app folder (config file,
                # logs, screenshot) stays for inspection.
                shutil.rmtree(st.prefix, ignore_errors=True)


@pytest.fixture
def station(station_factory) -> Station:
    return station_factory()


@pytest.fixture
def keyer_sims():
    """Simulators made by a test; ended after its stations (set up before them)."""
    made = []
    yield made
    for sim in made:
        sim.stop()


def pytest_terminal_summary(terminalreporter):
    """A skip is never silent: one line says how many tests of the 32-bit exe were not run
    and why."""
    skipped = [r for r in terminalreporter.stats.get("skipped", [])
               if isinstance(r.longrepr, tuple) and NO_32BIT_KERNEL in r.longrepr[2]]
    if skipped:
        terminalreporter.write_line(f"{len(skipped)} tests of the 32-bit exe under Wine skipped: "
                                    f"{NO_32BIT_KERNEL}.")
