"""A station that speaks only the packet table sees what it always saw: the watch on a
stalled link, the stall release and its packets are agreed between two Lonvar stations
only. lonvar-remote keyed by such a ControlPoint that falls silent for two seconds keeps
its key down (its limit stays ten seconds) and sends it nothing but the table's packets and
its one announce; lonvar.exe as ControlPoint linked to such a RemoteSide that says nothing
for twelve seconds keeps the link and its status, and sends the same."""

import time

from lonvar_e2e.keyer import KeyerSim
from lonvar_e2e.peer import (CONTROL_POINT, HELLO, NETWORK_STATUS, OVERRIDE, PAUSE_CODE, PING, SERVER, TUNE_CODE,
                             TestPeer, free_port, start_station)
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

TABLE_CODES = {33, 34, 35, *range(37, 44), 48, 49, 51, 52, 53}
KEY_DOWN = b"\x0b\x01"


def packets_for(peer: TestPeer, seconds: float) -> list[bytes]:
    got, end = [], time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        try:
            got.append(peer.packet(left))
        except AssertionError as nothing:
            assert "no packet" in str(nothing), nothing
    return got


def only_table_and_one_announce(got: list[bytes], flags: int):
    extensions = [p.hex(" ") for p in got if p[1] == 36]
    assert extensions == [(bytes([0xA5, 36, 1, 0, 1, flags]) + bytes(14)).hex(" ")], extensions
    assert {p[1] for p in got if p[1] != 36} <= TABLE_CODES, sorted({p[1] for p in got})


def test_lonvar_remote_keeps_a_table_peers_tune_through_a_short_silence(keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    peer.send_packet(TUNE_CODE, 1)
    sim.wait_received(lambda b: KEY_DOWN in b, "key down")
    mark = remote.mark()
    got = packets_for(peer, 2.0)                   # well past the short limit of a Lonvar peer
    only_table_and_one_announce(got, 0x13)
    assert sim.state()["tune"] == "1", sim.state()
    assert not remote.texts("log", after=mark), remote.texts("log", after=mark)
    peer.close()


def test_lonvar_exe_keeps_a_silent_table_remote_linked_and_its_status(keyer_sims, station_factory):
    cp = station_factory("control-point")
    sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    start_station(cp, SERVER | OVERRIDE | CONTROL_POINT, port, sim)
    cp.wait_text(NETWORK_STATUS, "Listening for Request....")
    peer = TestPeer.connect(port)
    peer.send_packet(PAUSE_CODE, 0)
    peer.send_packet(HELLO)
    cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    got = packets_for(peer, 12.0)                  # past the ten seconds that end a beating peer's link
    only_table_and_one_announce(got, 0x13)
    assert sum(p[1] == PING for p in got) >= 5, "the keep-alive went on"
    assert cp.text(NETWORK_STATUS) == "Connected to Client."
    peer.close()
