"""Timed paddle contacts between two Lonvar stations, end to end: lonvar.exe as ControlPoint,
lonvar-remote as RemoteSide, the jitter proxy between them. Every contact change the
operator makes reaches the remote keyer in order; the link's health (round trip, jitter,
late changes, playout delay) shows on lonvar-remote's `link:` line and in the ControlPoint's
main window, with figures that fit the proxy's delay and jitter. A station that speaks only
the ordinary packets still gets today's PEER_PADDLE, and its PEER_PADDLE is keyed at once."""

import re
import time

from lonvar_e2e import keyer_words as kw
from lonvar_e2e.jitter_proxy import ProxyProcess
from lonvar_e2e.keyer import LOAD_FRAME_END, LOAD_FRAME_START, KeyerSim
from lonvar_e2e import ids
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, HELLO, NETWORK_STATUS, OVERRIDE, PADDLE, PING, PONG, SERVER,
                             TestPeer, free_port, start_station)
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

# Between two Lonvar stations the datagram path is agreed too: the line then says which
# path carries the contacts (and lonvar-remote how many came first by each).
LINK = re.compile(r"^RTT ([\d.]+) ms, jitter p50 ([\d.]+) ms, p99 ([\d.]+) ms, late (\d+), playout delay ([\d.]+) ms"
                  r"(?:, contacts by (?:datagram|TCP) \(first by datagram \d+, by TCP \d+\), dropped late \d+)?$")
WINDOW = re.compile(r"^(?:UDP|TCP)  RTT ([\d.]+)  jitter ([\d.]+)/([\d.]+)  late (\d+)  delay ([\d.]+)$")
QUICK = "Link: quick release agreed"
# The ordinary packet table's codes; 36 carries the extensions, which such a station ignores.
TABLE_CODES = {33, 34, 35, *range(37, 44), 48, 49, 51, 52, 53}


# A settings frame (0F, the 15 registers, 07 15): a link's start loads one, and its
# register bytes may hold a 14.
SETTINGS_FRAME = re.compile(re.escape(LOAD_FRAME_START) + b".{%d}" % kw.load_frame_block_length
                            + re.escape(LOAD_FRAME_END), re.S)


def paddle_codes(log: bytes) -> list[int]:
    """The contact codes of the 14 xx commands in a keyer's log, each change once."""
    log = SETTINGS_FRAME.sub(b"", log)
    codes, at = [], 0
    while (at := log.find(bytes([kw.cmd_paddle]), at)) >= 0 and at + 1 < len(log):
        if not codes or codes[-1] != log[at + 1]:
            codes.append(log[at + 1])
        at += 2
    return codes


def squeeze(sim: KeyerSim, seconds: float, dot_s: float = 0.04) -> list[int]:
    """An operator's squeezes (left, both, right, none) for `seconds`; the relayed codes."""
    made, now = [], 0
    end = time.monotonic() + seconds
    at = time.monotonic()
    while time.monotonic() < end:
        for state, code in (("L", 2), ("LR", 1), ("R", 1), ("none", 0)):
            at += dot_s
            time.sleep(max(0.0, at - time.monotonic()))  # the operator's rhythm, not a wait
            sim.command(f"paddle {state}")
            if code != now:
                made.append(code)
                now = code
    return made


def test_health_of_a_jittery_link_shows_at_both_ends_and_every_change_arrives(
        keyer_sims, remote_factory, station_factory, tmp_path):  # noqa: F811
    port = free_port()
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port)
    # 15 ms each way, and an exponential extra of 20 ms at the 99th percentile.
    proxy = ProxyProcess(tmp_path, port, base_ms=15, p99_ms=20, seed=3)
    try:
        cp = station_factory("control-point")
        cp_sim = KeyerSim(cp.folder, "--fast")
        keyer_sims.append(cp_sim)
        start_station(cp, CLIENT | CONTROL_POINT, proxy.port, cp_sim)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        remote.wait_line("log", QUICK)
        rs_sim.wait_received(lambda b: b.endswith(LOAD_FRAME_END), "the ControlPoint's settings")
        start = len(rs_sim.received())

        mark = remote.mark()
        made = squeeze(cp_sim, 6.0)
        rs_sim.wait_received(lambda b: paddle_codes(b[start:]) == made, f"the {len(made)} contact changes in order")
        # The ControlPoint sent stamped changes, never PEER_PADDLE.
        sent = {(p[1], p[2]) for _, _, p in proxy.packets(">")}
        assert (36, 3) in sent and not any(code == PADDLE for code, _ in sent), sorted(sent)

        def fits(text):
            found = LINK.match(text)
            if not found:
                return False
            rtt, p50, p99, late, delay = (float(x) for x in found.groups())
            # A round trip crosses the proxy twice (30 ms at least); the jitter seen is the
            # proxy's plus the stations' own on a shared machine; the delay keeps its bounds.
            return 30 <= rtt <= 400 and 5 <= p99 <= 150 and p50 <= p99 and 1 <= delay <= 250
        line = remote.wait_line("link", fits, after=mark, timeout=30)
        rtt = float(LINK.match(line.text).group(1))

        def window_fits(text):
            found = WINDOW.match(text)
            return bool(found) and 30 <= float(found.group(1)) <= 400 and 5 <= float(found.group(3)) <= 150
        shown = cp.wait_text(ids.IDC_LINK_HEALTH, window_fits, timeout=30)
        print(f"\nlink line: {line.text}\nwindow: {shown} (rtt {rtt} ms)")
    finally:
        proxy.stop()


def test_a_station_of_the_packet_table_gets_and_sends_todays_paddle_packets(
        keyer_sims, remote_factory, station_factory):  # noqa: F811
    # lonvar.exe as ControlPoint Server; the test peer connects, never announces.
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    port = free_port()
    start_station(cp, SERVER | OVERRIDE | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Listening for Request....")
    peer = TestPeer.connect(port)
    cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    peer.send_packet(HELLO)
    got = []
    for state in ("L", "none", "R", "none"):
        cp_sim.command(f"paddle {state}")
        got.append(peer.wait_packet(PADDLE))
    assert [p[2] for p in got] == [2, 0, 1, 0]
    assert all(p == bytes([0xA5, PADDLE, p[2]]) + bytes(17) for p in got)
    peer.send_packet(PING, 5)
    rest = []
    while (p := peer.packet())[1] != PONG:
        rest.append(p)
    assert not [p for p in rest if p[1] == 36 and p[2] != 1], "only the announce of the extensions"
    assert {p[1] for p in rest if p[1] != 36} <= TABLE_CODES
    peer.close()

    # lonvar-remote as RemoteSide: the peer's PEER_PADDLE is keyed as it comes, in order.
    port = free_port()
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    start = len(rs_sim.received())
    peer.send(b"".join(bytes([0xA5, PADDLE, v]) + bytes(17) for v in (2, 1, 0, 2, 0)))
    rs_sim.wait_received(lambda b: paddle_codes(b[start:]) == [2, 1, 0, 2, 0], "five changes in order")
    peer.send_packet(PING, 9)
    sent = []
    while (p := peer.packet())[1] != PONG:
        sent.append(p)
    assert [p for p in sent if p[1] == 36 and p[2] != 1] == [], "no stamps, probes or health to it"
    assert not [line for line in remote.lines if line.kind == "link"]
    peer.close()
