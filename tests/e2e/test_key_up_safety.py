"""Nothing the operator, a message or the link leaves behind keeps the transmitter keyed:
Close and Exit let go of the key before anything else, and neither a typed control key
nor a peer's bytes ever reach the keyer as an immediate command."""

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e.console import M_BUTTONS, TYPING_PANE, keyer_state, open_with_keyer, wait_wire
from lonvar_e2e.keyer import CLOSE, LOAD_FRAME_END, PTT_ON, RELEASE
from lonvar_e2e.peer import (KEY_CHAR, LOCAL_KEYER_STATUS, NETWORK_STATUS, OPEN_CLOSE, PING, PONG, REMOTE_SIDE,
                             TYPED_CHAR, KeyerSim, TestPeer, start_server_with_keyer)
from lonvar_e2e.wait import wait_until

EXIT = 4080
# A message that switches PTT on and then keys for minutes at 16 WPM.
PTT_MESSAGE = b"[P]" + b"PARIS " * 40
MESSAGE_LETTERS = set(b"PARIS ")


def messages(*texts: bytes):
    return tuple(texts) + (b"",) * (6 - len(texts))


@pytest.fixture
def slow_sim(keyer_sims, tmp_path):
    """A keyer that keys in real time, so a long message is still playing when the operator
    leaves: its buffer fills, it holds, and the program keeps the rest queued."""
    sim = KeyerSim(tmp_path)
    keyer_sims.append(sim)
    return sim


def start_ptt_message(station, sim) -> int:
    hwnd = open_with_keyer(station, sim, messages=messages(PTT_MESSAGE))
    station.driver.click(hwnd, M_BUTTONS[1])
    wait_until(lambda: keyer_state(sim)["ptt"] == "1", "the message to switch PTT on")
    wait_until(lambda: len(sim.received()) > 20, "the message to be keying")
    return hwnd


def test_close_lets_go_of_a_playing_messages_ptt_before_the_close_bytes(station, slow_sim):
    hwnd = start_ptt_message(station, slow_sim)
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
    got = slow_sim.wait_received(lambda b: b.endswith(CLOSE), "legacy set and host close")
    assert got.endswith(RELEASE + CLOSE), got[-24:].hex(" ")
    state = keyer_state(slow_sim)
    assert (state["ptt"], state["tune"], state["peer_paddle"]) == ("0", "0", "0")

    # Opened again hours later: not one byte of that message comes back.
    slow_sim.command("log clear")
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    station.driver.type(hwnd, "k")
    got = slow_sim.wait_received(lambda b: b.endswith(b"K"), "the key typed after Open")
    assert not MESSAGE_LETTERS & set(got), got.hex(" ")
    assert station.text(TYPING_PANE).endswith("K")


def test_exit_lets_go_of_the_key_and_ends_0(station, slow_sim):
    hwnd = start_ptt_message(station, slow_sim)
    station.driver.click(hwnd, EXIT)
    assert station.wait_exit() == 0
    got = slow_sim.received()
    # The release is the last thing on the line: no legacy set, no host close after it.
    assert got.endswith(RELEASE), got[-24:].hex(" ")
    assert keyer_state(slow_sim)["ptt"] == "0"


@pytest.fixture
def remote_side(keyer_sims, station_factory):
    """A RemoteSide Server with its keyer and a test peer connected as its ControlPoint;
    the keyer's log starts empty once the peer's connection has loaded it."""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    sim.wait_received(lambda b: b.count(LOAD_FRAME_END) >= 2, "the load-defaults frame of the connection")
    sim.command("log clear")
    yield station, sim, peer
    peer.close()


def test_a_peer_cannot_send_the_remote_keyer_an_immediate_command(remote_side):
    station, sim, peer = remote_side
    for code, value in [(TYPED_CHAR, kw.cmd_tune), (TYPED_CHAR, kw.cmd_sidetone),
                        (KEY_CHAR, kw.cmd_admin), (KEY_CHAR, kw.admin_host_close),
                        (KEY_CHAR, kw.buf_ptt), (KEY_CHAR, kw.switch_on),   # buffered PTT on: a whole command
                        (TYPED_CHAR, ord("Z"))]:
        peer.send_packet(code, value)
    peer.send_packet(PING, 7)
    peer.wait_packet(PONG, 7)            # every packet before it has been handled
    wait_wire(sim, PTT_ON + b"Z")
    assert keyer_state(sim)["tune"] == "0"
