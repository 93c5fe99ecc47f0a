"""The keyer settings a ControlPoint loads into a RemoteSide: a block without a speed
keeps the station's speed, and at lonvar-remote, which must come up the same way after
every restart, they last for the link only."""

import signal

import pytest

from lonvar_e2e import config
from lonvar_e2e.keyer import RELEASE, load_frame, speed
from lonvar_e2e.peer import (LOAD_DEFAULTS, NETWORK_STATUS, OPEN_CLOSE, PING, PONG, REMOTE_SIDE, SPEED, TestPeer,
                             free_port, start_server_with_keyer)
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

FACTORY = config.FACTORY_KEYER_DEFAULTS
# A ControlPoint's block: its own pins and another speed; the same in pot lock (speed 0).
PEER_BLOCK = bytes([0x04, 33, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x0D, 0])
PEER_BLOCK_POT_LOCK = PEER_BLOCK[:1] + bytes([0]) + PEER_BLOCK[2:]


frame = load_frame


def with_speed(block: bytes, wpm: int) -> bytes:
    return block[:1] + bytes([wpm]) + block[2:]


def stored_block(data: bytes) -> bytes:
    return data[config.KEYER_DEFAULTS:config.KEYER_DEFAULTS + 15]


def block_at_connection(sim):
    """The RemoteSide loads its block at Open and again as a link comes up: a test counts
    what the peer loads from after the second, whose frame may cross the line after the
    status line says connected."""
    sim.wait_received(lambda b: b.count(frame(FACTORY)) >= 2, "the station's block at connection")


def test_what_a_peer_loads_at_lonvar_remote_lasts_for_its_link_only(keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    block_at_connection(sim)
    start = len(sim.received())
    peer.send_packet(LOAD_DEFAULTS, 0, PEER_BLOCK)
    sim.wait_received(lambda b: b[start:] == frame(PEER_BLOCK), "the peer's block")
    # Sent only now: a speed that reaches the writer in the same pass as the block goes
    # out first and rides in the block's frame.
    peer.send_packet(SPEED, 30)
    sim.wait_received(lambda b: b[start:] == frame(PEER_BLOCK) + speed(30), "the peer's block, then speed 30")

    # The link ends: the key let go, then the operator's block back in the keyer.
    start = len(sim.received())
    peer.close()
    sim.wait_received(lambda b: b[start:] == RELEASE + frame(FACTORY), "the release, then the operator's block")
    assert sim.state()["pin_config"] == str(FACTORY[13])

    # Another ControlPoint loads its block, and the service is stopped while it is linked:
    # the config file keeps the operator's block for the next start.
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.", after=remote.mark())
    peer.send_packet(LOAD_DEFAULTS, 0, PEER_BLOCK)
    peer.send_packet(PING, 1)
    peer.wait_packet(PONG, 1)
    assert remote.signal_and_wait(signal.SIGTERM) == 0, remote.describe()
    assert stored_block(remote.config_path.read_bytes()) == FACTORY
    peer.close()


@pytest.mark.parametrize("front_end", ["lonvar-remote", "lonvar.exe"])
def test_a_block_without_a_speed_keeps_the_stations_speed(front_end, keyer_sims, remote_factory,  # noqa: F811
                                                          station_factory):
    """A ControlPoint in pot lock sends speed 0 in its block: the RemoteSide's keyer keeps
    its speed, and nothing stores speed 0 (which would start the next run in pot lock)."""
    port = free_port()
    if front_end == "lonvar-remote":
        remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
        peer = TestPeer.connect(port)
        remote.wait_line("peer", "Connected to Client.")
    else:
        station, sim, port = start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")
        peer = TestPeer.connect(port)
        station.wait_text(NETWORK_STATUS, "Connected to Client.")
    block_at_connection(sim)
    start = len(sim.received())
    peer.send_packet(LOAD_DEFAULTS, 0, PEER_BLOCK_POT_LOCK)
    keeping_16 = with_speed(PEER_BLOCK, FACTORY[1])
    sim.wait_received(lambda b: frame(keeping_16) in b[start:], "the peer's block with the station's speed")
    assert sim.state()["speed"] == str(FACTORY[1])

    if front_end == "lonvar-remote":
        assert remote.signal_and_wait(signal.SIGTERM) == 0, remote.describe()
        saved = remote.config_path.read_bytes()
        assert stored_block(saved) == FACTORY
    else:
        # The Windows RemoteSide keeps what it got, as before, but not a speed of 0.
        station.driver.click(station.main_window(), OPEN_CLOSE)
        station.wait_text(OPEN_CLOSE, "Open")
        assert stored_block(station.read_config()) == keeping_16
    peer.close()
