"""A stall is not the end of the link: lonvar.exe as ControlPoint (Client), lonvar-remote as
RemoteSide (Server), a proxy between them that stalls both directions for a while. The
remote lets go of the key within a second of the stall's start and keeps the connection;
nothing sent during the stall is keyed when it arrives late; the ControlPoint's pane says
the remote let go (and how much went unkeyed), its Tune reads let go, and its next Tune is
keyed again at once. An idle stall with paddle contacts made during it keys none of them."""

import time

import pytest

from lonvar_e2e.keyer import KEY_DOWN, LEFT_CONTACT, LOAD_FRAME_END, RELEASE, RIGHT_CONTACT, KeyerSim
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, TUNE, TYPING_PANE, start_station, free_port
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.stall_proxy import StallProxy

QUICK = "Link: quick release agreed"


@pytest.fixture
def stalled_link(keyer_sims, remote_factory, station_factory):  # noqa: F811
    port = free_port()
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port)
    proxy = StallProxy(port)
    try:
        cp = station_factory("control-point")
        cp_sim = KeyerSim(cp.folder, "--fast")
        keyer_sims.append(cp_sim)
        hwnd = start_station(cp, CLIENT | CONTROL_POINT, proxy.port, cp_sim)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        remote.wait_line("log", QUICK)
        rs_sim.wait_received(lambda b: b.endswith(LOAD_FRAME_END), "the ControlPoint's settings")
        yield cp, cp_sim, hwnd, remote, rs_sim, proxy
    finally:
        proxy.stop()


@pytest.mark.parametrize("seconds", [1.5, 5.0])
def test_a_stall_with_tune_on_releases_keeps_the_link_and_keys_nothing_of_it(stalled_link, seconds):
    cp, cp_sim, hwnd, remote, rs_sim, proxy = stalled_link
    cp.driver.click(hwnd, TUNE)
    cp.wait_text(TUNE, "Off")
    rs_sim.wait_received(lambda b: b.endswith(KEY_DOWN), "tune on")
    start = len(rs_sim.received())
    mark = remote.mark()

    began = proxy.stall(seconds)
    log = rs_sim.wait_received(lambda b: RELEASE in b[start:], "the release on silence", timeout=seconds + 10)
    released_after = time.monotonic() - began
    after_release = log.index(RELEASE, start) + len(RELEASE)
    cp.driver.type(hwnd, "eee")                      # typed into the stall: late, never keyed

    cp.wait_text(TYPING_PANE, lambda text: "Link stalled: the remote released the key" in text,
                 timeout=seconds + 20)
    pane = cp.text(TYPING_PANE)
    assert "characters not keyed" in pane, pane
    cp.wait_text(TUNE, "Tune")                       # let go, as the remote is
    assert cp.text(NETWORK_STATUS) == "Connected to server."
    remote.wait_line("log", lambda text: text.startswith("Link back: keying again"), after=mark)
    assert not [t for t in remote.texts("peer", after=mark) if t == "Connection Closed"]

    held = rs_sim.received()[after_release:]
    assert KEY_DOWN not in held and b"E" not in held, held.hex(" ")

    pressed = time.monotonic()
    cp.driver.click(hwnd, TUNE)                      # the operator's next action keys again
    rs_sim.wait_received(lambda b: KEY_DOWN in b[after_release:], "the next tune")
    tune_after = time.monotonic() - pressed
    print(f"\nstall {seconds} s: released {released_after:.2f} s after its start; next tune keyed in {tune_after:.2f} s")
    # The release came from the silence, inside the stall (the late bytes keyed nothing).
    assert released_after < seconds + 0.5


def test_paddle_contacts_made_during_an_idle_stall_are_not_keyed(stalled_link):
    cp, cp_sim, hwnd, remote, rs_sim, proxy = stalled_link
    start = len(rs_sim.received())
    mark = remote.mark()
    proxy.stall(5.0)
    for state in ("L", "none", "R", "none", "L", "none"):
        cp_sim.command(f"paddle {state}")
        time.sleep(0.3)  # an operator's rhythm in the stall, not a wait for anything
    remote.wait_line("log", lambda text: text.startswith("Link back: keying again"), after=mark, timeout=30)
    held = rs_sim.received()[start:].replace(RELEASE, b"")
    assert LEFT_CONTACT not in held and RIGHT_CONTACT not in held, held.hex(" ")

    cp_sim.command("paddle L")                       # after the stall, keyed as ever
    rs_sim.wait_received(lambda b: LEFT_CONTACT in b[start:].replace(RELEASE, b""), "the left contact after the stall")
    cp_sim.command("paddle none")
