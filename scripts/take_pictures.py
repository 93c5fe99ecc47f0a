#!/usr/bin/python3
"""Takes the README's pictures from the real lonvar.exe under Wine, each on a virtual
screen of its own, with the keyer simulator as the keyer:

  docs/setup-dialog.png     the setup dialog of a ControlPoint that connects as a Client
  docs/linked-stations.png  a ControlPoint (Client) and a RemoteSide (Server) linked on
                            127.0.0.1, after the ControlPoint typed a call
  docs/status-page.png      lonvar-remote's status page in headless Chromium, linked with a
                            ControlPoint through a jittery path, a few transmissions made

Run after `bash scripts/build.sh`:  /usr/bin/python3 scripts/take_pictures.py [folder]
(another folder than docs/ and LONVAR_EXE=... compare the pictures of another build).
It uses the end-to-end harness (tests/e2e/lonvar_e2e) for the prefixes, displays and clicks."""

import shutil
import subprocess
import sys
import tempfile
import time
from contextlib import ExitStack
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests/e2e"))

from lonvar_e2e import config  # noqa: E402
from lonvar_e2e.browser import Browser  # noqa: E402
from lonvar_e2e.jitter_proxy import ProxyProcess  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, ECHO_LINE, LOCAL_KEYER_STATUS, NETWORK_STATUS,  # noqa: E402
                             OVERRIDE, REMOTE_SIDE, REMOTE_VERSION, SERVER, TUNE, KeyerSim, free_port,
                             start_station)
from lonvar_e2e.remote import RemoteSide, config_image  # noqa: E402
from lonvar_e2e.wait import wait_until  # noqa: E402
from lonvar_e2e.prefix import clone_prefix  # noqa: E402
from lonvar_e2e.setup import CAPTION as SETUP_CAPTION, SETUP_BUTTON  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402

DOCS = REPO / "docs"
# A ControlPoint's keyer block (serial echo off) and a RemoteSide's (serial echo on, so
# its keyer echoes what it keys back to both windows).
CP_DEFAULTS = bytes([0x00, 22, 5, 50, 0, 0, 5, 30, 0, 0, 0, 50, 50, 6, 0])
RS_DEFAULTS = bytes([0x04, 22, 5, 50, 0, 0, 5, 30, 0, 0, 0, 50, 50, 6, 0])
CALL = "cq cq de k1abc k1abc"


def make_station(stack: ExitStack, root: Path, name: str) -> Station:
    folder = root / name
    folder.mkdir()
    display = Display(folder / "xvfb.log")
    stack.callback(display.stop)
    station = Station(folder, clone_prefix(folder / "prefix"), display)
    stack.callback(station.stop)
    return station


def keyer(stack: ExitStack, station: Station) -> KeyerSim:
    sim = KeyerSim(station.folder, "--fast")
    stack.callback(sim.stop)
    return sim


def window_picture(station: Station, hwnd: int, out: Path):
    """Crop one window (caption and frame included) out of its screen."""
    rect = next(w.rect for w in station.driver.windows() if w.hwnd == hwnd)
    time.sleep(1)  # the screen shows the last paint only once the X server has drawn it
    screen = station.folder / "screen.png"
    assert station.display.screenshot(screen), "screenshot failed"
    x, y, width, height = rect
    subprocess.run(["convert", str(screen), "-crop", f"{width}x{height}+{x}+{y}", "+repage", str(out)],
                   check=True)


def setup_dialog(stack: ExitStack, root: Path, out: Path):
    station = make_station(stack, root, "setup")
    station.map_com_port(1, keyer(stack, station).pty)
    station.write_config(config.image(net_flags=CLIENT | CONTROL_POINT, host=b"shack.example.net"))
    hwnd = station.start_and_wait()
    station.driver.click(hwnd, SETUP_BUTTON)
    box = station.wait_box(SETUP_CAPTION)
    window_picture(station, box.hwnd, out)


def linked_stations(stack: ExitStack, root: Path, out: Path):
    rs = make_station(stack, root, "remote-side")
    cp = make_station(stack, root, "control-point")
    port = free_port()
    # The Server opens first so that the Client finds it listening.
    rs_hwnd = start_station(rs, SERVER | OVERRIDE | REMOTE_SIDE, port, keyer(stack, rs),
                            keyer_defaults=RS_DEFAULTS)
    cp_hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, keyer(stack, cp), keyer_defaults=CP_DEFAULTS)
    for station in (rs, cp):
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    rs.wait_text(NETWORK_STATUS, "Connected to Client.")
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    cp.wait_text(REMOTE_VERSION, "Remote ZT Ver:23")

    cp.driver.type(cp_hwnd, CALL)
    for station in (cp, rs):
        station.wait_text(ECHO_LINE, CALL.upper())

    parts = []
    for station, hwnd, label in ((cp, cp_hwnd, "ControlPoint (Client)"), (rs, rs_hwnd, "RemoteSide (Server)")):
        picture = root / f"{station.folder.name}.png"
        window_picture(station, hwnd, picture)
        parts += ["(", str(picture), "-background", "white", "-gravity", "center", "-pointsize", "14",
                  "label:" + label, "-append", "-bordercolor", "white", "-border", "8", ")"]
    subprocess.run(["convert", *parts, "+append", str(out)], check=True)


def status_page(stack: ExitStack, root: Path, out: Path):
    remote = RemoteSide(root / "remote")
    rs_sim = KeyerSim(remote.folder, "--fast")
    stack.callback(rs_sim.stop)
    port = free_port()
    remote.write_config(config_image("server", port, keyer_defaults=RS_DEFAULTS))
    remote.start(device=rs_sim.pty)
    stack.callback(remote.stop)
    remote.wait_line("peer", "Listening for Request....")
    # The ControlPoint reaches it through a path with some delay and jitter, as over the
    # internet, so the plot has something to show.
    proxy = ProxyProcess(root, port, base_ms=15, p99_ms=12, seed=5)
    stack.callback(proxy.stop)
    cp = make_station(stack, root, "control-point")
    cp_sim = keyer(stack, cp)
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, proxy.port, cp_sim, keyer_defaults=CP_DEFAULTS)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    browser = Browser(root / "browser", 1100, 1000)
    stack.callback(browser.close)
    browser.open(f"http://{remote.status_address}/")
    wait_until(lambda: browser.text("#link-state") == "connected", "the page showing the link")
    # Paddle contacts for most of a minute (the jitter measured), two tunes, and the key
    # down at the end.
    started = time.monotonic()
    while time.monotonic() - started < 50:
        for contacts in ("L", "none", "R", "none"):
            cp_sim.command(f"paddle {contacts}")
            time.sleep(0.15)
    for turn in range(3):
        time.sleep(2.5)
        cp.driver.click(hwnd, TUNE)
        wait_until(lambda: browser.text("#key") == "down", "the key down")
        if turn < 2:
            time.sleep(1.5 + turn)
            cp.driver.click(hwnd, TUNE)
            wait_until(lambda: browser.text("#key") == "up", "the key up")
    tunes = "[...document.querySelectorAll('#tx tr')].filter(r => r.cells[3].textContent === 'tune').length"
    wait_until(lambda: browser.evaluate(tunes) == 2, "the two tunes listed")
    time.sleep(1.5)  # a sample or two more on the plot
    browser.screenshot(out)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else DOCS  # another folder, to compare builds
    for tool in ("convert", "Xvfb", "wine"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: bash scripts/setup.sh")
    with tempfile.TemporaryDirectory(prefix="lonvar-pictures-") as tmp, ExitStack() as stack:
        root = Path(tmp)
        for name, take in (("setup-dialog.png", setup_dialog), ("linked-stations.png", linked_stations),
                           ("status-page.png", status_page)):
            take(stack, root, out / name)
            print(out / name)


if __name__ == "__main__":
    main()
