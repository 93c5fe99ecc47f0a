"""Two real stations linked on 127.0.0.1, each with its own keyer simulator: the
ControlPoint operator keys the RemoteSide's keyer."""

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e import config
from lonvar_e2e.keyer import LEFT_CONTACT, LOAD_FRAME_START, PADDLE_RELEASED, RIGHT_CONTACT
from lonvar_e2e.peer import (BREAKIN_STATUS, BUSY_STATUS, CLIENT, CONTROL_POINT, ECHO_LINE, HEARTBEAT,
                             LOCAL_KEYER_STATUS, M1, M2, NETWORK_STATUS, OPEN_CLOSE, OVERRIDE, REMOTE_PADDLE,
                             REMOTE_SIDE, REMOTE_VERSION, SERVER, TYPING_PANE, KeyerSim, free_port,
                             operate_the_controls, start_station)

MESSAGES = (b"CQ[S20]K", b"Z") + (b"",) * 4
MESSAGE_ON_WIRE = b"CQ" + bytes([kw.buf_speed, 20]) + b"K"

CP_DEFAULTS = bytes([0x00, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 0])
RS_DEFAULTS = bytes([0x04, 20, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 0])
REMOTE_PINS = 0x0105
# The ControlPoint's block as the RemoteSide's keyer must get it: its pins from
# remote_pin_config, serial echo on, paddle echo off.
BLOCK_FOR_REMOTE = bytes([0x04, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x05, 0])


class Link:
    def __init__(self, cp, cp_sim, cp_hwnd, rs, rs_sim, rs_hwnd):
        self.cp, self.cp_sim, self.cp_hwnd = cp, cp_sim, cp_hwnd
        self.rs, self.rs_sim, self.rs_hwnd = rs, rs_sim, rs_hwnd


@pytest.fixture(params=["cp-server", "cp-client"])
def link(request, keyer_sims, station_factory):
    """A ControlPoint and a RemoteSide, linked, in either arrangement of the ends."""
    cp_serves = request.param == "cp-server"
    cp, rs = station_factory("control-point"), station_factory("remote-side")
    sims = [KeyerSim(cp.folder, "--fast"), KeyerSim(rs.folder, "--fast")]
    keyer_sims.extend(sims)
    port = free_port()
    server_flags, client_flags = SERVER | OVERRIDE, CLIENT
    cp_flags = CONTROL_POINT | (server_flags if cp_serves else client_flags)
    rs_flags = REMOTE_SIDE | (client_flags if cp_serves else server_flags)
    # The Server opens first so that the Client finds it listening.
    order = [(cp, cp_flags, sims[0], CP_DEFAULTS), (rs, rs_flags, sims[1], RS_DEFAULTS)]
    if not cp_serves:
        order.reverse()
    hwnds = {}
    for station, flags, sim, defaults in order:
        hwnds[station.folder.name] = start_station(station, flags, port, sim, remote_pin_config=REMOTE_PINS,
                                                   keyer_defaults=defaults, messages=MESSAGES)
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    (cp if cp_serves else rs).wait_text(NETWORK_STATUS, "Connected to Client.")
    (rs if cp_serves else cp).wait_text(NETWORK_STATUS, "Connected to server.")
    yield Link(cp, sims[0], hwnds["control-point"], rs, sims[1], hwnds["remote-side"])


def test_the_remote_keyer_is_loaded_and_keys_what_the_control_point_types(link):
    cp_config = link.cp.read_config()
    client = link.rs if link.cp.text(NETWORK_STATUS) == "Connected to Client." else link.cp
    client.wait_text(REMOTE_VERSION, "Remote ZT Ver:23")

    link.rs_sim.wait_received(lambda b: LOAD_FRAME_START + BLOCK_FOR_REMOTE in b, "the ControlPoint's block")
    assert LOAD_FRAME_START + BLOCK_FOR_REMOTE not in link.cp_sim.received()  # its own keyer keeps its block

    start = len(link.rs_sim.received())
    link.cp.driver.type(link.cp_hwnd, "cq de")
    link.rs_sim.wait_received(lambda b: b"CQ DE" in b[start:], "the typed text")
    link.cp.wait_text(ECHO_LINE, "CQ DE")         # the remote keyer's echo comes back
    link.rs.wait_text(ECHO_LINE, "CQ DE")
    assert b"CQ DE" not in link.cp_sim.received()  # nothing went to the local keyer

    link.cp.wait_text(HEARTBEAT, "+")
    link.cp.wait_text(HEARTBEAT, " ")
    assert link.rs.text(HEARTBEAT) == ""           # a RemoteSide never pings

    # Close saves the ControlPoint's settings: what it sent the remote was a copy.
    link.cp.driver.click(link.cp_hwnd, OPEN_CLOSE)
    link.cp.wait_text(NETWORK_STATUS, "Network Connection Closed")
    link.rs.wait_text(NETWORK_STATUS, "Connection Closed")
    saved = link.cp.read_config()
    assert saved == cp_config, config.hexdiff(saved, cp_config)
    assert "Link lost: key released" in link.rs.text(TYPING_PANE)


def in_order(log: bytes, *pieces: bytes) -> bool:
    """Whether the pieces appear in the log one after the other (other bytes between)."""
    at = 0
    for piece in pieces:
        found = log.find(piece, at)
        if found < 0:
            return False
        at = found + len(piece)
    return True


def test_controls_messages_and_paddles_at_the_control_point_reach_the_remote_keyer(link):
    cp, hwnd, rs_sim = link.cp, link.cp_hwnd, link.rs_sim
    start = len(rs_sim.wait_received(lambda b: LOAD_FRAME_START + BLOCK_FOR_REMOTE in b, "the ControlPoint's block"))
    expected = []

    def reaches_remote(*pieces):
        expected.extend(pieces)
        rs_sim.wait_received(lambda b: in_order(b[start:], *expected), " then ".join(map(repr, expected)))

    operate_the_controls(cp, hwnd, reaches_remote)

    cp.driver.click(hwnd, M1)                 # a stored message, its token included
    reaches_remote(MESSAGE_ON_WIRE)

    for contacts, indicator, wire in (("L", "L ", LEFT_CONTACT), ("R", " R", RIGHT_CONTACT), ("LR", "LR", None),
                                      ("none", "  ", PADDLE_RELEASED)):
        link.cp_sim.command(f"paddle {contacts}")
        cp.wait_text(REMOTE_PADDLE, indicator)
        if wire:
            reaches_remote(wire)


def test_the_remote_keyers_hold_and_break_in_govern_the_control_point(link):
    cp, hwnd, rs_sim = link.cp, link.cp_hwnd, link.rs_sim
    start = len(rs_sim.received())

    rs_sim.command("hold on")
    cp.wait_text(BUSY_STATUS, " ")            # the remote's status has arrived
    cp.driver.type(hwnd, "x")                 # dropped while the remote keyer holds
    cp.barrier(hwnd, OPEN_CLOSE)
    rs_sim.command("hold off")
    rs_sim.command("wait on")
    cp.wait_text(BREAKIN_STATUS, "Wait")      # hold off arrived before this
    rs_sim.command("wait off")
    cp.wait_text(BREAKIN_STATUS, " ")
    cp.driver.type(hwnd, "y")
    log = rs_sim.wait_received(lambda b: b"Y" in b[start:], "the second typed key")
    assert b"X" not in log[start:]

    # A message waits while the remote holds; the remote's break-in stops it for good.
    rs_sim.command("hold on")
    rs_sim.command("wait on")
    cp.wait_text(BREAKIN_STATUS, "Wait")      # the hold has arrived with it
    cp.driver.click(hwnd, M1)
    cp.barrier(hwnd, OPEN_CLOSE)
    rs_sim.command("breakin on")
    rs_sim.command("breakin off")
    rs_sim.command("wait off")
    rs_sim.command("hold off")
    cp.wait_text(BREAKIN_STATUS, " ")
    cp.driver.click(hwnd, M2)                 # taken only once no message plays
    log = rs_sim.wait_received(lambda b: b"Z" in b[start:], "the second message")
    assert MESSAGE_ON_WIRE not in log[start:]
