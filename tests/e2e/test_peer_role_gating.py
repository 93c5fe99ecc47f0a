"""What a peer may ask of this station's keyer depends on the role: a ControlPoint keeps
the keying for its own operator, and only a RemoteSide takes the peer's keyer settings.
Letting go is every operator's at every moment, linked or not."""

import pytest

from lonvar_e2e import config
from lonvar_e2e.keyer import KEYER_BACKSPACE, KEY_DOWN, LEFT_CONTACT, LOAD_FRAME_START
from lonvar_e2e.peer import (BACKSPACE, CLEAR, CONTROL_POINT, CONVERSE, LOAD_DEFAULTS, NETWORK_STATUS, OPEN_CLOSE,
                             PADDLE, PING, REMOTE_SIDE, TUNE, TUNE_CODE, TestPeer, start_server_with_keyer)
from lonvar_e2e.wait import wait_until

# What the keyer writes for a backspace with an empty queue: a request that comes after
# tune, the paddle state and the settings frame in every request pass of the writer, so
# once it is on the line, any of those asked for before it would be there too.
BACKSPACE_BYTE = KEYER_BACKSPACE


def linked_server(station_factory, keyer_sims, role):
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, role)
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    return station, sim, peer


def after_backspace(sim, peer, start):
    """The keyer's log from `start` once a backspace sent after everything else is on it."""
    peer.send_packet(BACKSPACE)
    log = sim.wait_received(lambda b: BACKSPACE_BYTE in b[start:], "the backspace (08)")
    return log[start:]


@pytest.mark.parametrize("role, code, value, keyed, obeyed", [
    (CONTROL_POINT, TUNE_CODE, 1, KEY_DOWN, False),
    (CONTROL_POINT, PADDLE, 2, LEFT_CONTACT, False),
    (REMOTE_SIDE, PADDLE, 2, LEFT_CONTACT, True),    # the role that is keyed by its peer
], ids=["control-point-tune", "control-point-paddle", "remote-side-paddle"])
def test_a_control_point_takes_no_keying_from_its_peer(station_factory, keyer_sims, role, code, value, keyed,
                                                        obeyed):
    station, sim, peer = linked_server(station_factory, keyer_sims, role)
    start = len(sim.received())
    peer.send_packet(code, value)
    log = after_backspace(sim, peer, start)
    assert (keyed in log) == obeyed, log.hex(" ")
    state = sim.state()
    assert (state["tune"], state["peer_paddle"]) == ("0", "2" if obeyed else "0"), state
    if not obeyed:
        assert (state["key_down"], state["key_out"], state["ptt_out"]) == ("0", "0", "0"), state
    peer.close()


# A peer's block with every keying pin on and another speed.
PEER_BLOCK = bytes([0x04, 33, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x0F, 0])


@pytest.mark.parametrize("role", [CONTROL_POINT, CONVERSE], ids=["control-point", "converse"])
def test_only_a_remote_side_takes_the_peers_keyer_settings(station_factory, keyer_sims, role):
    station, sim, peer = linked_server(station_factory, keyer_sims, role)
    pins_while_linked = sim.state()["pin_config"]
    start = len(sim.received())
    peer.send_packet(LOAD_DEFAULTS, 0, PEER_BLOCK)
    log = after_backspace(sim, peer, start)
    assert LOAD_FRAME_START + PEER_BLOCK not in log, log.hex(" ")
    assert sim.state()["pin_config"] == pins_while_linked

    # Close saves the settings: the station's own block, not the peer's.
    station.driver.click(station.main_window(), OPEN_CLOSE)
    station.wait_text(OPEN_CLOSE, "Open")
    saved = station.read_config()
    assert saved[config.KEYER_DEFAULTS:config.KEYER_DEFAULTS + 15] == config.FACTORY_KEYER_DEFAULTS
    peer.close()


def wait_tune(sim, value, peer=None):
    """Wait for the keyer's tune; a linked test peer pings meanwhile, so that the key is
    not let go for a silent link instead."""
    def probe():
        if peer is not None:
            peer.send_packet(PING, 0)
        return sim.state()["tune"] == value
    wait_until(probe, f"the keyer's tune to be {value}")


@pytest.mark.parametrize("role, button", [
    (CONTROL_POINT, TUNE), (CONTROL_POINT, CLEAR), (REMOTE_SIDE, TUNE), (REMOTE_SIDE, CLEAR),
], ids=["control-point-tune", "control-point-clear", "remote-side-tune", "remote-side-clear"])
def test_the_operator_lets_go_of_a_tune_while_linked(station_factory, keyer_sims, role, button):
    """A ControlPoint's own Tune from before the link, or the ControlPoint's tune at a
    RemoteSide, is switched off by this station's operator while the link stands."""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, role)
    hwnd = station.main_window()
    if role == CONTROL_POINT:
        station.driver.click(hwnd, TUNE)
        station.wait_text(TUNE, "Off")
        wait_tune(sim, "1")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    if role == REMOTE_SIDE:
        peer.send_packet(TUNE_CODE, 1)
        wait_tune(sim, "1")
    station.driver.click(hwnd, button)
    wait_tune(sim, "0", peer)
    assert station.text(TUNE) in ("Tune", "")
    peer.close()
