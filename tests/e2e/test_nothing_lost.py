"""Nothing the operator sent is lost on the way: a long stored message and fast typing at a
ControlPoint reach the RemoteSide's keyer whole and in order, a stale hold does not refuse
typing after the next Open, and what a link changed in the local keyer ends with it."""

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e.console import M_BUTTONS, TYPING_PANE, keyer_state, open_with_keyer, wait_wire
from lonvar_e2e.keyer import LOAD_FRAME_END, POT_REQUEST, PTT_OFF, PTT_ON, pins
from lonvar_e2e.peer import (BUSY_STATUS, CLIENT, CONTROL_POINT, CONVERSE, LOCAL_KEYER_STATUS, NETWORK_STATUS,
                             OPEN_CLOSE, PING, PONG, REMOTE_SIDE, STATUS, KeyerSim, TestPeer, start_server_with_keyer,
                             start_station)
from lonvar_e2e.wait import wait_until


def messages(*texts: bytes):
    return tuple(texts) + (b"",) * (6 - len(texts))


# A 255-character message of text and every token, with the bytes its tokens become.
MESSAGE_PARTS = [(b"CQ CQ DE TEST ", None), (b"[S25]", bytes([kw.buf_speed, 25])), (b"PARIS ", None),
                 (b"[P]", PTT_ON), (b"[K07]", bytes([kw.buf_key, 7])), (b"[M]", bytes([kw.buf_merge])),
                 (b"[W02]", bytes([kw.buf_wait, 2])), (b"[X]", bytes([kw.buf_cancel_speed])), (b"[N]", PTT_OFF)]


def long_message() -> tuple[bytes, bytes]:
    text, wire = b"", b""
    while True:
        for part, produced in MESSAGE_PARTS:
            if len(text) + len(part) > 255:
                filler = b"E" * (255 - len(text))
                return text + filler, wire + filler
            text += part
            wire += part if produced is None else produced


@pytest.fixture
def linked_pair(keyer_sims, station_factory):
    """A RemoteSide Server and a ControlPoint Client, each with its keyer; returns the
    ControlPoint's window and both keyers, the RemoteSide's log emptied once the link has
    loaded its keyer."""
    def make(cp_messages=messages()):
        rs, rs_sim, port = start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")
        cp = station_factory("control-point")
        cp_sim = KeyerSim(cp.folder, "--fast")
        keyer_sims.append(cp_sim)
        hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim, messages=cp_messages)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        rs.wait_text(NETWORK_STATUS, "Connected to Client.")
        rs_sim.wait_received(lambda b: b.count(LOAD_FRAME_END) >= 2, "the ControlPoint's load-defaults frame")
        rs_sim.command("log clear")
        return cp, hwnd, rs_sim
    return make


def test_a_long_message_reaches_the_remote_keyer_whole_and_in_order(linked_pair):
    text, wire = long_message()
    assert len(text) == 255
    cp, hwnd, rs_sim = linked_pair(messages(text))
    cp.driver.click(hwnd, M_BUTTONS[1])
    wait_wire(rs_sim, wire, timeout=90)


def test_fast_typing_reaches_the_remote_keyer_whole_and_in_order(linked_pair):
    typed = "".join("QRZ DE TEST 73 "[i % 15] for i in range(200))
    cp, hwnd, rs_sim = linked_pair()
    cp.driver.type(hwnd, typed)
    wait_wire(rs_sim, typed.encode(), timeout=90)
    assert cp.text(TYPING_PANE).endswith(typed)


def test_a_hold_left_from_before_close_does_not_refuse_typing_after_open(station, keyer_sims, tmp_path):
    sim = KeyerSim(tmp_path, "--fast")
    keyer_sims.append(sim)
    hwnd = open_with_keyer(station, sim)
    sim.command("raw C5")                  # hold and busy: the last status before Close
    station.wait_text(BUSY_STATUS, "Busy")
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")

    # The keyer reports nothing new after Open: the program must not go on believing it holds.
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    sim.wait_received(lambda b: b.endswith(POT_REQUEST), "the pot request of Open")
    sim.command("log clear")
    station.driver.type(hwnd, "ab")
    wait_wire(sim, b"AB")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("AB"))


@pytest.fixture
def server_with_peer(keyer_sims, station_factory):
    def make(role):
        station, sim, port = start_server_with_keyer(station_factory, keyer_sims, role)
        peer = TestPeer.connect(port)
        station.wait_text(NETWORK_STATUS, "Connected to Client.")
        return station, sim, peer
    return make


def test_a_pushbutton_at_a_remote_side_is_not_sent_to_its_control_point_as_a_status(server_with_peer):
    station, sim, peer = server_with_peer(REMOTE_SIDE)
    sim.command("button 1")                 # read as "hold" by the peer, it would stop its typing
    sim.command("release")
    sim.command("raw C4")                   # an ordinary status after it: busy
    got = peer.wait_packet(STATUS)
    assert got[2] == kw.status_busy, f"the first status relayed was {got[2]:#x}"
    peer.close()


def test_a_converse_links_muted_keyer_pins_come_back_when_it_ends(server_with_peer):
    station, sim, peer = server_with_peer(CONVERSE)
    # Linked, the keyer was loaded with PTT and the key ports off (6 & 0xF2 = 2).
    wait_until(lambda: keyer_state(sim)["pin_config"] == "2", "the Converse link to mute the keyer's pins")
    peer.send_packet(PING, 3)
    peer.wait_packet(PONG, 3)
    peer.close()
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    sim.wait_received(lambda b: b.endswith(pins(6)), "the stored pin configuration (09 06)")
    assert keyer_state(sim)["pin_config"] == "6"
