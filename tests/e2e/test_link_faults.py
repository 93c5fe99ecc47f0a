"""Link faults at a remote site: lonvar-remote lets go of the key within a second when a
Lonvar ControlPoint stops answering (its Wine process frozen with SIGSTOP), keys nothing the
ControlPoint queued meanwhile, and closes that connection at the ten seconds of a silent
link (a shorter stall keeps it: test_link_stall.py), so the operator can come back; with a station that speaks only the ordinary packets it lets go after ten seconds as
before, closes, and takes the next station; a station that connects and stays idle keeps
the operator out for no longer than the silence limit.

The release times are printed (`-s` shows them). LONVAR_FREEZE_TRIES=10 runs the freeze ten
times in a row and prints the median and the largest, as the figures of quick release."""

import os
import signal
import statistics
import time
from pathlib import Path

import pytest

from lonvar_e2e.keyer import KEY_DOWN, LEFT_CONTACT, RELEASE, RIGHT_CONTACT, KeyerSim
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, HELLO, NETWORK_STATUS, OPEN_CLOSE, OVERRIDE, PADDLE, PING, PONG,
                             SERVER, TUNE, TUNE_CODE, TYPED_CHAR, VERSION, TestPeer, free_port, start_station)
from lonvar_e2e.prefix import wine_process_running, wine_processes
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

QUICK = "Link: quick release agreed"
# The RemoteSide's silence limit with a station that does not agree to quick release.
SILENCE_LIMIT_S = 10.0


def release_time(sim: KeyerSim, start: int, since: float, timeout: float) -> float:
    """Seconds from `since` (time.monotonic) until the release shows in the keyer's log after
    byte `start`; the keyer is asked as fast as it answers, so the figure is good to a few ms."""
    deadline = since + timeout
    while True:
        if RELEASE in sim.received()[start:]:
            return time.monotonic() - since
        assert time.monotonic() < deadline, \
            f"no release within {timeout:.0f} s; the keyer received {sim.received()[start:].hex(' ')}"


def report(what: str, seconds: list[float]):
    figures = ", ".join(f"{s:.3f}" for s in seconds)
    line = f"{what}: median {statistics.median(seconds):.3f} s, max {max(seconds):.3f} s over {len(seconds)} ({figures})"
    print("\n" + line)
    out = os.environ.get("LONVAR_FIGURES")
    if out:
        with Path(out).open("a") as f:
            f.write(line + "\n")


def frozen(station) -> int:
    """SIGSTOP lonvar.exe's Wine process (the process that runs the exe's threads); its pid."""
    pid = wine_process_running(station.prefix, b"lonvar.exe")
    assert pid is not None, "\n".join(wine_processes(station.prefix))
    os.kill(pid, signal.SIGSTOP)
    return pid


def keyed_from_the_control_point(cp, hwnd, cp_sim, rs_sim, after: int) -> int:
    """Tune on and the left paddle contact held at the ControlPoint, both keyed at the remote;
    where the remote keyer's log stands after them."""
    cp.driver.click(hwnd, TUNE)
    cp_sim.command("paddle L")
    log = rs_sim.wait_received(lambda b: KEY_DOWN in b[after:] and LEFT_CONTACT in b[after:],
                               "key down and the left contact")
    return max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2


@pytest.mark.parametrize("mode", ["server", "client"], ids=["remote-server", "remote-client"])
def test_a_frozen_control_point_is_let_go_of_within_a_second_and_comes_back(
        mode, keyer_sims, remote_factory, station_factory):  # noqa: F811
    port = free_port()
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    if mode == "server":
        remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port)
        hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    else:
        hwnd = start_station(cp, SERVER | OVERRIDE | CONTROL_POINT, port, cp_sim)
        cp.wait_text(NETWORK_STATUS, "Listening for Request....")
        remote, rs_sim = start_remote(remote_factory, keyer_sims, "client", port)
    tries = int(os.environ.get("LONVAR_FREEZE_TRIES", "1"))
    seconds = []
    for attempt in range(tries):
        mark = remote.mark()
        remote.wait_line("log", QUICK, after=mark)
        start = keyed_from_the_control_point(cp, hwnd, cp_sim, rs_sim, len(rs_sim.received()))

        since = time.monotonic()
        pid = frozen(cp)
        try:
            # Well before the ten seconds of a link without quick release: the quick path let go.
            seconds.append(release_time(rs_sim, start, since, timeout=SILENCE_LIMIT_S / 2))
            remote.wait_line("log", "Link silent: key released", after=mark)
            # A stall is not the end of the link: the connection ends at the long limit.
            remote.wait_line("log", "Link silent: connection closed", after=mark, timeout=SILENCE_LIMIT_S + 30)
            remote.wait_line("peer", "Connection Closed", after=mark)
            closed = remote.mark()
            state = rs_sim.state()
            assert (state["tune"], state["ptt"], state["peer_paddle"]) == ("0", "0", "0"), state
            released_at = len(rs_sim.received())
            if mode == "server":
                # What the operator does while the ControlPoint hangs waits in its queues.
                cp_sim.command("paddle R")
                cp.driver.type(hwnd, "e")
        finally:
            os.kill(pid, signal.SIGCONT)

        if mode == "server":
            cp.wait_text(NETWORK_STATUS, "Connection Closed")
            cp.barrier(hwnd, OPEN_CLOSE)          # the typed key has been handled
            cp.wait_text(OPEN_CLOSE, "Close")
            late = rs_sim.received()[released_at:]
            assert RIGHT_CONTACT not in late and b"E" not in late, late.hex(" ")
            assert "Connected to Client." not in remote.texts("peer", closed)
            # The operator closes and opens again: taken in, and keying works.
            cp.driver.click(hwnd, OPEN_CLOSE)
            cp.wait_text(OPEN_CLOSE, "Open")
            cp_sim.command("paddle none")
            cp.driver.click(hwnd, OPEN_CLOSE)
            cp.wait_text(NETWORK_STATUS, "Connected to server.")
            remote.wait_line("peer", "Connected to Client.", after=closed)
        else:
            # lonvar-remote connects again by itself, and the ControlPoint takes it in.
            remote.wait_line("peer", "Connected to server.", after=closed)
            cp.wait_text(NETWORK_STATUS, "Connected to Client.")
            cp_sim.command("paddle none")
            cp.driver.click(hwnd, TUNE)            # tune was left on at the ControlPoint
        cp.wait_text(TUNE, "Tune")                 # (Close let go of it, at a Client)
        typed_from = len(rs_sim.received())
        cp.driver.type(hwnd, "k")
        rs_sim.wait_received(lambda b: b"K" in b[typed_from:], "the ControlPoint's key after it came back")
    report(f"release after a frozen ControlPoint (lonvar-remote {mode})", seconds)


def test_a_station_without_the_extensions_is_let_go_of_after_ten_seconds_and_the_next_one_taken(
        keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    assert peer.wait_packet(VERSION)[2] == 23
    peer.send_packet(TUNE_CODE, 1)
    peer.send_packet(PADDLE, 2)
    since = time.monotonic()  # its last packet is sent: the link is silent from here on
    log = sim.wait_received(lambda b: KEY_DOWN in b and LEFT_CONTACT in b, "key down and the left contact")
    start = max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2

    seconds = release_time(sim, start, since, timeout=3 * SILENCE_LIMIT_S)
    assert peer.closed_by_station()
    remote.wait_line("log", "Link silent: connection closed")
    assert QUICK not in remote.texts("log")
    report("release after a silent station without the extensions", [seconds])
    # As before: not before the ten seconds (counted from the send, so never short of them).
    assert seconds >= SILENCE_LIMIT_S, seconds

    second = TestPeer.connect(port)
    second.send_packet(HELLO)
    assert second.wait_packet(VERSION)[2] == 23
    second.send_packet(TYPED_CHAR, ord("K"))
    sim.wait_received(lambda b: b.endswith(b"K"), "the second station's key")
    second.close()
    peer.close()


# The codes of the ordinary packet table, and the announce that such a station ignores.
TABLE_CODES = {33, 34, 35, *range(37, 44), 48, 49, 51, 52, 53}
# lonvar-remote offers quick release, timed paddle, datagrams, the stall release, the
# transmit time-out and refusals told (flags 0x7B).
ANNOUNCE = bytes([0xA5, 36, 1, 0, 1, 0x7B, 0, 0, 0]) + bytes(11)


def test_a_station_without_the_extensions_gets_only_table_packets_and_one_announce(
        keyer_sims, remote_factory):  # noqa: F811
    """Linked to a station that never announces, lonvar-remote sends nothing but the packet
    table's packets and its one announce (a code such a station ignores): no beats, also
    while its key is down, where a Lonvar peer would get four a second, and no stall release
    when such a station falls silent: its key stays down as before."""
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    peer.send_packet(TUNE_CODE, 1)
    sim.wait_received(lambda b: KEY_DOWN in b, "key down")
    got = []
    for n in range(8):  # two seconds keyed, kept alive as such a station does
        peer.send_packet(PING, n)
        while (p := peer.packet())[1] != PONG or p[2] != n:
            got.append(p)
        time.sleep(0.25)
    # Then two seconds of silence, well past a Lonvar peer's short limit: its key stays down
    # (its limit stays ten seconds), and nothing new is said.
    mark = remote.mark()
    end = time.monotonic() + 2.0
    while (left := end - time.monotonic()) > 0:
        try:
            got.append(peer.packet(left))
        except AssertionError as nothing:
            assert "no packet" in str(nothing), nothing
    assert sim.state()["tune"] == "1", sim.state()
    assert not remote.texts("log", after=mark), remote.texts("log", after=mark)
    assert [p for p in got if p[1] == 36] == [ANNOUNCE], [p.hex(" ") for p in got if p[1] == 36]
    assert {p[1] for p in got if p[1] != 36} <= TABLE_CODES, sorted({p[1] for p in got})
    assert QUICK not in remote.texts("log")
    peer.close()


def test_an_idle_station_keeps_the_operator_out_no_longer_than_the_silence_limit(
        keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port)
    idle = TestPeer.connect(port)               # connects, and never says a word
    since = time.monotonic()
    remote.wait_line("peer", "Connected to Client.")

    # The operator is refused while the idle station holds the link...
    operator = TestPeer.connect(port)
    assert operator.closed_by_station()
    operator.close()
    remote.wait_line("log", "A second station was refused")

    # ...and taken in once its silence has passed the limit.
    assert idle.closed_by_station(timeout=3 * SILENCE_LIMIT_S)
    remote.wait_line("log", "Link silent: connection closed")
    operator = TestPeer.connect(port)
    operator.send_packet(HELLO)
    assert operator.wait_packet(VERSION)[2] == 23
    report("an idle station held the only link for", [time.monotonic() - since])
    operator.send_packet(TYPED_CHAR, ord("K"))
    sim.wait_received(lambda b: b.endswith(b"K"), "the operator's key")
    operator.close()
    idle.close()
