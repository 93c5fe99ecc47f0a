"""A RemoteSide whose ControlPoint vanishes or falls silent lets go of the key."""

import time

import pytest

from lonvar_e2e.keyer import KEY_DOWN, KEY_UP, LEFT_CONTACT, RELEASE
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, KEY_CHAR, NETWORK_STATUS, PADDLE, PING, PONG, REMOTE_SIDE,
                             TUNE, TUNE_CODE, TYPED_CHAR, TYPING_PANE, KeyerSim, TestPeer, start_server_with_keyer,
                             start_station)

# Tune off, pause off, paddle state 0, clear, PTT off, in this order and before anything else.


@pytest.fixture
def remote_side(keyer_sims, station_factory):
    """A RemoteSide Server with its keyer simulator, and the port it listens on."""
    return start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")


def key_down(sim, peer, after=0):
    """The peer asks for key down and holds the left paddle contact; returns where the
    keyer's log stands after both."""
    peer.send_packet(TUNE_CODE, 1)
    peer.send_packet(PADDLE, 2)
    log = sim.wait_received(lambda b: KEY_DOWN in b[after:] and LEFT_CONTACT in b[after:],
                            "key down (0B 01) and the left contact (14 02)")
    return max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2


def released_after(start):
    return lambda b: RELEASE in b[start:]


def assert_key_up(sim):
    state = sim.command("state")
    for pair in ("tune=0", "ptt=0", "peer_paddle=0"):
        assert f" {pair} " in f" {state} ", state


def test_a_closed_link_releases_the_key(remote_side):
    station, sim, port = remote_side
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    start = key_down(sim, peer)
    peer.close()
    sim.wait_received(released_after(start), "the release (0B 00 06 00 14 00 0A 18 00)", timeout=12)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink lost: key released"))
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    assert_key_up(sim)


def test_a_lost_link_leaves_no_byte_of_its_message_to_key_later(remote_side):
    station, sim, port = remote_side
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    sim.command("hold on")                  # the keyer takes nothing more for now
    message = b"CQ CQ DE TEST " * 8
    for byte in message:
        peer.send_packet(KEY_CHAR, byte)
    peer.send_packet(PING, 1)
    peer.wait_packet(PONG, 1)               # all of it is queued at the RemoteSide
    start = len(sim.received())
    peer.close()
    log = sim.wait_received(released_after(start), "the release", timeout=12)
    released_at = log.index(RELEASE, start) + len(RELEASE)
    sim.command("hold off")

    # The next ControlPoint's first key comes right after the release: nothing of the
    # old message was left waiting in between.
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    peer.send_packet(TYPED_CHAR, ord("K"))
    log = sim.wait_received(lambda b: b.endswith(b"K"), "the next ControlPoint's key")
    assert not set(message) & set(log[released_at:-1]), log[released_at:].hex(" ")
    peer.close()


def test_a_silent_link_releases_the_key_and_is_closed_but_a_pinging_one_is_not(remote_side):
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
    assert KEY_UP not in sim.received()[start:]
    assert "key released" not in station.text(TYPING_PANE)

    # Then silence: the key is let go of and the connection closed.
    log = sim.wait_received(released_after(start), "the release (0B 00 06 00 14 00 0A 18 00)", timeout=30)
    assert_key_up(sim)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink silent: key released\r\nLink silent: connection closed"))
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    assert peer.closed_by_station()
    peer.close()

    # The next station is taken in and obeyed.
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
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
    cp_sim.command("paddle L")              # the operator holds the left contact
    log = sim.wait_received(lambda b: KEY_DOWN in b and LEFT_CONTACT in b, "key down and the left contact")
    start = max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2

    cp.process.kill()                       # no orderly close of anything
    sim.wait_received(released_after(start), "the release (0B 00 06 00 14 00 0A 18 00)", timeout=12)
    assert_key_up(sim)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink lost: key released"))
    station.wait_text(NETWORK_STATUS, "Connection Closed")
