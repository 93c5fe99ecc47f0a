"""A RemoteSide whose ControlPoint vanishes or falls silent lets go of the key."""

import time

import pytest

from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, LOCAL_KEYER_STATUS, NETWORK_STATUS, OVERRIDE, PING, PONG,
                             REMOTE_SIDE, SERVER, TUNE, TUNE_CODE, TYPING_PANE, KeyerSim, TestPeer, free_port,
                             start_station)

KEY_DOWN = b"\x0b\x01"


@pytest.fixture
def remote_side(keyer_sims, station_factory):
    """A RemoteSide Server with its keyer simulator, and the port it listens on."""
    station = station_factory("remote")
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    start_station(station, SERVER | OVERRIDE | REMOTE_SIDE, port, sim)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    return station, sim, port


def key_down(sim, peer, after=0):
    """The peer asks for key down; returns where the keyer's log stands after it."""
    peer.send_packet(TUNE_CODE, 1)
    log = sim.wait_received(lambda b: KEY_DOWN in b[after:], "key down (0B 01)")
    return log.rindex(KEY_DOWN) + 2


def released_after(start):
    return lambda b: b"\x0b\x00" in b[start:] and b"\x0a" in b[start:]


def test_a_closed_link_releases_the_key(remote_side):
    station, sim, port = remote_side
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    start = key_down(sim, peer)
    peer.close()
    sim.wait_received(released_after(start), "key up (0B 00) and clear (0A)", timeout=12)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink lost: key released"))
    station.wait_text(NETWORK_STATUS, "Connection Closed")


def test_a_silent_link_releases_the_key_but_a_pinging_one_does_not(remote_side):
    station, sim, port = remote_side
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    start = key_down(sim, peer)

    # A ControlPoint's pings, a little faster than its 2 s, for longer than the silence
    # allowed: the key stays down.
    for value in range(10):
        peer.send_packet(PING, value)
        assert peer.wait_packet(PONG, value)[2] == value
        time.sleep(1.5)
    assert b"\x0b\x00" not in sim.received()[start:]
    assert "key released" not in station.text(TYPING_PANE)

    # Then silence, with the connection left open.
    log = sim.wait_received(released_after(start), "key up (0B 00) and clear (0A)", timeout=30)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink silent: key released"))
    assert station.text(NETWORK_STATUS) == "Connected to Client."

    # A packet afterwards is obeyed as before.
    key_down(sim, peer, after=len(log))
    peer.close()


def test_a_killed_control_point_with_tune_on_leaves_the_key_released(remote_side, keyer_sims, station_factory):
    station, sim, port = remote_side
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    cp.driver.click(hwnd, TUNE)
    log = sim.wait_received(lambda b: KEY_DOWN in b, "key down (0B 01)")
    start = log.rindex(KEY_DOWN) + 2

    cp.process.kill()                       # no orderly close of anything
    sim.wait_received(released_after(start), "key up (0B 00) and clear (0A)", timeout=12)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink lost: key released"))
    station.wait_text(NETWORK_STATUS, "Connection Closed")
