"""Start-up takes Windows 5.x and 6.x and names them in the About box; 10.0 is refused.
Both shipped builds, 64-bit and 32-bit, pass the same gate."""

import shutil

import pytest

from lonvar_e2e.builds import BUILDS, require_runnable
from lonvar_e2e.pe_file import with_manifest

WIN10_MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Lonvar" version="1.5.0.0" processorArchitecture="*"/>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
</assembly>
"""


@pytest.fixture(params=BUILDS, ids=[b.name for b in BUILDS])
def gated(request):
    """The station, running the exe of one build (made only once the build can run here)."""
    build = require_runnable(request.param)
    station = request.getfixturevalue("station")
    shutil.copyfile(build.exe, station.exe)
    return station


def open_about(station):
    """Right click on the local keyer status text, as a person asks for the About box."""
    x, y = station.controls()[4078].centre
    station.driver.right_click(station.main_window(), x, y)
    return station.wait_box("About Lonvar")


@pytest.mark.parametrize("wine_version, os_name", [
    (None, "Win7"),              # Wine's own default, 6.1
    ("winxp", "Windows XP"),     # 5.1
    ("win2003", "WinServer 2003"),
    ("vista", "Windows Vista"),
    ("win8", "Win8.0"),
    ("win10", "Win8.0"),         # without a manifest Windows 10 still reports 6.2
])
def test_about_box_names_the_windows_version(gated, wine_version, os_name):
    station = gated
    if wine_version:
        station.set_windows_version(wine_version)
    station.start_and_wait()
    about = open_about(station)
    assert f"Operating System is {os_name}" in about.texts, about


def test_windows_10_is_refused(gated):
    station = gated
    station.set_windows_version("win10")
    # The exe's own manifest declares no Windows version and takes precedence over any file
    # beside it; with one that declares Windows 10, Windows reports 10.0 as it is.
    station.exe.write_bytes(with_manifest(station.exe.read_bytes(), WIN10_MANIFEST.encode()))
    station.start()

    box = station.wait_box("Error", "Sorry, WinXP or higher is required.")
    assert list(box.buttons) == ["OK"] and box.icon, "a warning box with an OK button"
    assert [w.cls for w in station.driver.windows()] == ["#32770"], "only the box is shown"
    station.press_button(box, "OK")

    assert station.wait_exit() == 0
    assert not station.config_path.exists(), "a refused start does not touch the config file"
