"""A station that speaks only the packet table sees what it always saw: the watch on a
stalled link, the stall release and its packets are agreed between two Lonvar stations
only. lonvar.exe as ControlPoint linked to such a RemoteSide that says nothing for twelve
seconds keeps the link and its status, and sends nothing but the table's packets and its
one announce. (lonvar-remote with such a ControlPoint: test_link_faults.py.)"""

import time

from lonvar_e2e.peer import (CONTROL_POINT, HELLO, NETWORK_STATUS, PAUSE_CODE, PING, TestPeer,
                             start_server_with_keyer)

TABLE_CODES = {33, 34, 35, *range(37, 44), 48, 49, 51, 52, 53}
# A ControlPoint offers quick release, timed paddle, datagrams, the stall release, the
# transmit time-out and refusals told (flags 0x7B).
ANNOUNCE = bytes([0xA5, 36, 1, 0, 1, 0x7B]) + bytes(14)


def test_lonvar_exe_keeps_a_silent_table_remote_linked_and_its_status(keyer_sims, station_factory):
    cp, _, port = start_server_with_keyer(station_factory, keyer_sims, CONTROL_POINT, "control-point")
    peer = TestPeer.connect(port)
    peer.send_packet(PAUSE_CODE, 0)
    peer.send_packet(HELLO)
    cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    got, end = [], time.monotonic() + 12.0         # past the ten seconds that end a beating peer's link
    while (left := end - time.monotonic()) > 0:
        try:
            got.append(peer.packet(left))
        except AssertionError as nothing:
            assert "no packet" in str(nothing), nothing
    assert [p for p in got if p[1] == 36] == [ANNOUNCE], [p.hex(" ") for p in got if p[1] == 36]
    assert {p[1] for p in got if p[1] != 36} <= TABLE_CODES, sorted({p[1] for p in got})
    assert sum(p[1] == PING for p in got) >= 5, "the keep-alive went on"
    assert cp.text(NETWORK_STATUS) == "Connected to Client."
    peer.close()
