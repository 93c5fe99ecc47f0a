"""The keyer does what the operator asked, at every moment: a linked station's message
reaches its own keyer whole, Clear lets go of whatever keys the transmitter, and Setup's
Done while linked neither unmutes a Converse keyer nor moves the link to another socket."""

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e import config as cfg
from lonvar_e2e.console import hold, open_with_keyer, pane_settled
from lonvar_e2e.keyer import (CLEAR_PTT_OFF, KEYER_CLEAR, LOAD_FRAME_END, LOAD_FRAME_START, PADDLE_RELEASED, PTT_OFF, PTT_ON, RELEASE,
                              pins)
from lonvar_e2e.peer import (CLEAR, CLEAR_CODE, CONTROL_POINT, CONVERSE, KEY_CHAR, M1, NETWORK_STATUS, OVERRIDE, PADDLE,
                             PAUSE_CODE, PING, PONG, REMOTE_SIDE, SERVER, TYPING_PANE, KeyerSim, TestPeer, free_port,
                             start_server_with_keyer, start_station)
from lonvar_e2e.setup import LETTER_PADDLE, LOCAL_PTT, NET_CLIENT, ROLE, open_setup
from lonvar_e2e.wait import wait_until


def test_a_linked_control_points_message_reaches_its_own_keyer_whole(station_factory, keyer_sims):
    """Its own keyer holds, and the message is far longer than the keyer's queue: the
    player waits for the local queue as for the peer's, so nothing is refused on the way
    and the PTT-off arrives at both."""
    body = b"CQ TEST " * 30
    station = station_factory("control-point")
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    hwnd = start_station(station, SERVER | OVERRIDE | CONTROL_POINT, port, sim,
                         messages=(b"[P]" + body + b"[N]",) + (b"",) * 5)
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    hold(station, sim, True)
    before = len(sim.received())
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    # A ControlPoint loads its own keyer's block as its link comes up; the status text may
    # show before that frame has crossed the line, so the message is counted after it.
    def frame_whole(b):
        at = b.find(LOAD_FRAME_START, before)
        return at >= 0 and b[at + kw.load_frame_length - len(LOAD_FRAME_END):].startswith(LOAD_FRAME_END)
    sim.wait_received(frame_whole, "the block the ControlPoint loads as its link comes up")
    start = len(sim.received())

    station.driver.click(hwnd, M1)
    station.wait_text(TYPING_PANE, lambda t: len(t) > 40)
    wait_until(lambda: pane_settled(station), "the player to wait for room in the keyer's queue")
    sim.command("hold off")
    keyed = b""
    while len(keyed) < len(body) + 4:
        packet = peer.packet()
        if packet[1] == KEY_CHAR:
            keyed += packet[2:3]
    assert keyed == PTT_ON + body + PTT_OFF
    log = sim.wait_received(lambda b: b[start:].endswith(PTT_OFF), "the message's PTT-off (18 00)")
    assert log[start:] == PTT_ON + body + PTT_OFF, log[start:].hex(" ")
    peer.close()


def wait_ptt(sim, value):
    wait_until(lambda: sim.state()["ptt"] == value, f"the keyer's PTT to be {value}")


def test_clear_lets_go_of_a_ptt_that_a_message_switched_on(station, keyer_sims):
    """The message's PTT-off never came (it has none, as if stopped before it): Clear
    switches the PTT off."""
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    hwnd = open_with_keyer(station, sim, messages=(b"[P]CQ",) + (b"",) * 5)
    station.driver.click(hwnd, M1)
    wait_ptt(sim, "1")
    station.driver.click(hwnd, CLEAR)
    wait_ptt(sim, "0")


def test_a_clear_during_break_in_keeps_the_release_of_a_lost_link(station_factory, keyer_sims):
    """A RemoteSide's link is lost while its keyer's operator is on the paddles: the keyer
    holds the release's PTT-off behind them. A Clear then (whose 0A throws the keyer's
    queue away) still leaves the PTT off once the paddles are free."""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    peer.send_packet(KEY_CHAR, kw.buf_ptt)
    peer.send_packet(KEY_CHAR, kw.switch_on)
    wait_ptt(sim, "1")
    sim.command("breakin on")
    start = len(sim.received())
    peer.close()
    sim.wait_received(lambda b: RELEASE in b[start:], "the release")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("\r\nLink lost: key released"))
    start = len(sim.received())
    station.driver.click(station.main_window(), CLEAR)
    sim.wait_received(lambda b: KEYER_CLEAR in b[start:], "the clear (0A)")
    sim.command("breakin off")
    wait_ptt(sim, "0")


def wait_sim(sim, field, test, what):
    wait_until(lambda: test(int(sim.state()[field])), f"the keyer's {field} {what}")


MUTED = 0x0D  # PTT, Port1 and Port2: a Converse link keeps them off


@pytest.mark.parametrize("change, role, client, ptt", [
    ("role ControlPoint", "ControlPoint", False, False),
    ("role RemoteSide", "RemoteSide", False, False),
    ("Net Client and local PTT", None, True, True),
])
def test_done_while_a_converse_link_stands_keeps_it_muted_and_on_its_socket(
        station_factory, keyer_sims, change, role, client, ptt):
    """The peer's paddle contact holds at this Converse station's keyer. Done stores a new
    role, mode or pins: the keyer is loaded again with its outputs still muted, the link
    still answers on its connection, and when it ends the contact is let go before the
    stored pins come back."""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, CONVERSE, "converse")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    wait_sim(sim, "pin_config", lambda pins: pins & MUTED == 0, "muted")
    peer.send_packet(PADDLE, 2)
    wait_sim(sim, "peer_paddle", lambda contact: contact == 2, "held by the peer")

    start = len(sim.received())
    dialog = open_setup(station)
    if role is not None:
        dialog.choose(ROLE, role)
    if client:
        dialog.click(NET_CLIENT)
    dialog.set_check(LOCAL_PTT, ptt)
    dialog.done()
    dialog.wait_closed()
    stored = station.read_config()
    stored_pins = stored[cfg.KEYER_DEFAULTS + 13]
    assert bool(stored_pins & 0x01) == ptt, change
    assert stored[cfg.NET_FLAGS] & cfg.NET_MODE_MASK == (1 if client else 2), change
    def whole_frame(b):
        at = b.find(LOAD_FRAME_START, start)
        return at >= 0 and len(b) >= at + kw.load_frame_length
    sim.wait_received(whole_frame, "the settings frame of Done")

    state = sim.state()
    assert int(state["pin_config"]) & MUTED == 0, f"{change}: pins {state['pin_config']}"
    assert state["ptt"] == "0" and state["peer_paddle"] == "2", change
    peer.send_packet(PING, 9)
    peer.wait_packet(PONG, 9)
    assert station.text(NETWORK_STATUS) == "Connected to Client.", change

    start = len(sim.received())
    peer.close()
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    wait_sim(sim, "pin_config", lambda pins: pins == stored_pins, f"back to {stored_pins}")
    assert sim.state()["peer_paddle"] == "0", change
    after = sim.received()[start:]
    assert 0 <= after.find(PADDLE_RELEASED) < after.find(pins(stored_pins)), after.hex(" ")


def test_letter_paddle_switched_on_lets_go_of_the_contact_the_peer_holds(station_factory, keyer_sims):
    """A linked ControlPoint's left contact is closed and relayed; Done switches Letter
    Paddle on meanwhile. The contact's opening still reaches the peer, whose keyer would
    otherwise go on keying it until the link ends."""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, CONTROL_POINT, "control")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    sim.command("paddle L")
    peer.wait_packet(PADDLE, 2)

    dialog = open_setup(station)
    dialog.set_check(LETTER_PADDLE, True)
    dialog.done()
    dialog.wait_closed()
    assert station.read_config()[cfg.NET_FLAGS] & cfg.NET_LETTER_PADDLE

    sim.command("paddle none")
    peer.wait_packet(PADDLE, 0)
    peer.close()


def test_a_clears_ptt_off_that_a_break_in_threw_away_is_put_back(station_factory, keyer_sims):
    """A RemoteSide's keyer is paused with PTT on when its ControlPoint clears: the keyer
    holds the clear's PTT-off behind the pause. Its operator then breaks in on the paddles,
    which throws the keyer's queue away: the station puts the PTT-off back, so the PTT goes
    off when the pause ends. (The peer pings throughout: no silent-link release helps.)"""
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, REMOTE_SIDE, "remote")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")

    def alive_until(probe, what):
        def pinged():
            peer.send_packet(PING, 1)
            return probe()
        wait_until(pinged, what)

    peer.send_packet(KEY_CHAR, kw.buf_ptt)
    peer.send_packet(KEY_CHAR, kw.switch_on)
    alive_until(lambda: sim.state()["ptt"] == "1", "the peer's PTT-on")
    peer.send_packet(PAUSE_CODE, 1)
    alive_until(lambda: sim.state()["pause"] == "1", "the peer's pause")
    start = len(sim.received())
    peer.send_packet(CLEAR_CODE)
    alive_until(lambda: CLEAR_PTT_OFF in sim.received()[start:], "the clear with its PTT-off")
    assert sim.state()["ptt"] == "1", "the keyer holds the PTT-off behind its pause"

    sim.command("breakin on")
    sim.command("breakin off")
    peer.send_packet(PAUSE_CODE, 0)
    alive_until(lambda: sim.state()["ptt"] == "0", "the PTT to go off once the pause ends")
    after = sim.received()[start:]
    assert RELEASE not in after, f"no release did it: {after.hex(' ')}"
    peer.close()
