"""Each shipped exe, 64-bit and 32-bit, under Wine as a new user first tries it: it starts
and creates its config file, opens the keyer simulator, keys what is typed, saves on Close
and ends on Exit; the About box names the release and the Windows version that the
embedded manifest leaves the program (a 6.x it accepts, also on Windows 10)."""

import re
import shutil

import pytest

from lonvar_e2e import config, ids
from lonvar_e2e.builds import BUILDS, release_version, require_runnable
from lonvar_e2e.console import enter_speed, wait_wire
from lonvar_e2e.keyer import CLOSE, HANDSHAKE, attach_keyer, keyer_factory, speed  # noqa: F401 (fixture)
from lonvar_e2e.peer import LOCAL_KEYER_STATUS, OPEN_CLOSE, TYPING_PANE
from lonvar_e2e.wait import wait_until

SPEED_OFFSET = 17   # speed_wpm in the config file: the KeyerDefaults block's second byte
WIN10_MANIFEST_BESIDE = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Lonvar" version="1.5.0.0" processorArchitecture="*"/>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application><supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/></application>
  </compatibility>
</assembly>
"""


@pytest.fixture(params=BUILDS, ids=[b.name for b in BUILDS])
def shipped(request):
    """The station, running the exe of one build (made only once the build can run here)."""
    build = require_runnable(request.param)
    station = request.getfixturevalue("station")
    shutil.copyfile(build.exe, station.exe)
    return station


def test_start_open_type_close_and_exit(keyer_factory, shipped):
    station, sim = shipped, keyer_factory()
    attach_keyer(station, sim)
    assert not station.config_path.exists()
    hwnd = station.start_and_wait()
    assert station.read_config() == config.image(), "the first start writes the factory defaults"

    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    station.wait_text(OPEN_CLOSE, "Close")
    sim.wait_received(lambda got: got.startswith(HANDSHAKE), "the handshake")
    # Open asks for the pot in its load frame and once more as the last thing it sends.
    wait_until(lambda: int(sim.state().get("pot_requests", 0)) >= 2, "the second pot request of Open")
    sim.command("log clear")

    station.driver.type(hwnd, "cq de")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("CQ DE"))
    wait_wire(sim, b"CQ DE")

    # A new speed lives in memory until Close saves it.
    enter_speed(station, hwnd, "25")
    wait_wire(sim, b"CQ DE" + speed(25))
    assert station.read_config()[SPEED_OFFSET] == 16

    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
    station.wait_text(OPEN_CLOSE, "Open")
    sim.wait_received(lambda got: got.endswith(CLOSE), "legacy set and host close")
    assert station.read_config()[SPEED_OFFSET] == 25

    station.driver.click(hwnd, ids.IDC_EXIT)
    assert station.wait_exit() == 0
    assert len(station.read_config()) == config.SIZE


def open_about(station):
    x, y = station.controls()[LOCAL_KEYER_STATUS].centre
    station.driver.right_click(station.main_window(), x, y)
    return station.wait_box("About Lonvar")


@pytest.mark.parametrize("wine_version, manifest_beside, os_name", [
    ("winxp", False, "Windows XP"),
    ("win10", False, "Win8.0"),
    # A manifest file beside the exe that declares Windows 10 changes nothing: the
    # embedded one takes precedence.
    ("win10", True, "Win8.0"),
])
def test_about_box_names_the_release_and_the_windows_version(shipped, wine_version, manifest_beside,
                                                             os_name):
    station = shipped
    station.set_windows_version(wine_version)
    if manifest_beside:
        (station.app_dir / "lonvar.exe.manifest").write_text(WIN10_MANIFEST_BESIDE)
    station.start_and_wait()

    about = open_about(station)
    assert f"Operating System is {os_name}" in about.texts, about
    major, minor, _ = release_version()
    version_lines = [t for t in about.texts if t.startswith("Ver ")]
    assert version_lines and re.match(rf"Ver {major}\.{minor}, Built ", version_lines[0]), about
