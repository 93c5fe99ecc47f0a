"""Two real stations linked on 127.0.0.1, each with its own keyer simulator: the
ControlPoint operator keys the RemoteSide's keyer."""

import pytest

from lonvar_e2e import config
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, ECHO_LINE, HEARTBEAT, LOCAL_KEYER_STATUS, NETWORK_STATUS,
                             OPEN_CLOSE, OVERRIDE, REMOTE_SIDE, REMOTE_VERSION, SERVER, TYPING_PANE, KeyerSim,
                             free_port, start_station)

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
def link(request, station_factory):
    """A ControlPoint and a RemoteSide, linked, in either arrangement of the ends."""
    cp_serves = request.param == "cp-server"
    cp, rs = station_factory("control-point"), station_factory("remote-side")
    sims = [KeyerSim(cp.folder, "--fast"), KeyerSim(rs.folder, "--fast")]
    port = free_port()
    try:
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
                                                       keyer_defaults=defaults)
            station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        (cp if cp_serves else rs).wait_text(NETWORK_STATUS, "Connected to Client.")
        (rs if cp_serves else cp).wait_text(NETWORK_STATUS, "Connected to server.")
        yield Link(cp, sims[0], hwnds["control-point"], rs, sims[1], hwnds["remote-side"])
    finally:
        cp.stop()
        rs.stop()
        for sim in sims:
            sim.stop()


def test_the_remote_keyer_is_loaded_and_keys_what_the_control_point_types(link):
    cp_config = link.cp.read_config()
    client = link.rs if link.cp.text(NETWORK_STATUS) == "Connected to Client." else link.cp
    client.wait_text(REMOTE_VERSION, "Remote ZT Ver:23")

    link.rs_sim.wait_received(lambda b: b"\x0f" + BLOCK_FOR_REMOTE in b, "the ControlPoint's block")
    assert b"\x0f" + BLOCK_FOR_REMOTE not in link.cp_sim.received()  # its own keyer keeps its block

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
