"""The transmit time-out of lonvar-remote (--tx-timeout 5) with a test peer as ControlPoint:
Tune, a held paddle contact and a buffered PTT-on each let go of the key between the limit and
the limit + 1 s (timed by the keyer simulator's serial bytes), the remote says so, the same
cause keys nothing until it has been ended and begun anew; long text is never cut; the
transmit log says why each transmission ended (time-out, lost link, SIGTERM), and one that
cannot be written is said once while the station keys on."""

import signal
import stat
import time

import pytest

from lonvar_e2e.keyer import KEY_DOWN, KEY_UP, LOAD_FRAME_END, PTT_ON, RELEASE, KeyerSim, paddle
from lonvar_e2e.peer import KEY_CHAR, PADDLE, PING, PONG, TUNE_CODE, TYPED_CHAR, TestPeer, free_port, packet
from lonvar_e2e.remote import config_image, remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.tx_log import log_rows, wait_rows
from lonvar_e2e.wait import wait_until

LIMIT = 5.0
TIMED_OUT = "transmit time-out after 5 s: key released"


class Link:
    """lonvar-remote (Server) with its keyer and a test peer linked to it, which pings as a
    ControlPoint does so that no silence limit has a say."""

    def __init__(self, remote, sim, port):
        self.remote, self.sim, self.port = remote, sim, port
        self.log = remote.folder / "lonvar-tx.csv"
        self.peer = None
        self.pinged = 0.0

    def connect(self):
        mark = self.remote.mark()
        self.peer = TestPeer.connect(self.port)
        self.peer.send_packet(PING, 0)
        self.remote.wait_line("peer", "Connected to Client.", after=mark)
        return self

    def ping(self):
        if time.monotonic() - self.pinged > 1.0:
            self.peer.send_packet(PING, 0)
            self.pinged = time.monotonic()

    def bytes_after(self, start: int) -> bytes:
        self.ping()
        return self.sim.received()[start:]

    def wait_bytes(self, start: int, test, what: str, timeout=45.0, interval=0.01) -> float:
        """Poll the keyer's bytes from `start` until test(bytes) holds; the moment it was seen."""
        wait_until(lambda: test(self.bytes_after(start)), what, timeout, interval=interval)
        return time.monotonic()


@pytest.fixture
def link(keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--tx-timeout", "5")
    remote.wait_line("remote", f"transmit time-out 5 s, transmit log {remote.folder / 'lonvar-tx.csv'}")
    yield Link(remote, sim, port).connect()


# Each limited cause: what the peer sends to start it, the bytes that key it, what ends it.
CAUSES = {
    "tune": (packet(TUNE_CODE, 1), KEY_DOWN, packet(TUNE_CODE, 0)),
    "paddle": (packet(PADDLE, 2), paddle(2), packet(PADDLE, 0)),
    "ptt": (packet(KEY_CHAR, 0x18) + packet(KEY_CHAR, 0x01), PTT_ON,
            packet(KEY_CHAR, 0x18) + packet(KEY_CHAR, 0x00)),
}


@pytest.mark.parametrize("cause", CAUSES)
def test_a_cause_held_past_the_limit_is_let_go_and_keys_again_only_when_begun_anew(link, cause):
    starts, keyed, ends = CAUSES[cause]
    mark = link.remote.mark()
    start = len(link.sim.received())
    sent = time.monotonic()
    link.peer.send(starts)
    down = link.wait_bytes(start, lambda b: keyed in b, f"{cause} keyed")
    up = link.wait_bytes(start, lambda b: RELEASE in b[b.index(keyed):], "the release at the time-out", timeout=30)
    held = up - down
    print(f"\n{cause}: keyed {down - sent:.3f} s after the request, let go {held:.3f} s after it was keyed")
    # The request went out before the key went down: the key was held longer than the limit.
    assert up - sent > LIMIT, up - sent
    assert held < LIMIT + 1.0, held
    link.remote.wait_line("remote", TIMED_OUT, after=mark)
    # The peer speaks only the packet table: of the extension code it got the one announce,
    # never the time-out told to a Lonvar ControlPoint that announced it knows it.
    link.peer.send_packet(PING, 77)
    seen = []
    while (got := link.peer.packet())[1] != PONG or got[2] != 77:
        seen.append(got)
    assert [p.hex(" ") for p in seen if p[1] == 36 and p[2] != 1] == []

    rows = wait_rows(link.log, 1)
    assert [(r["cause"], r["ended_by"], r["address"], r["operator"]) for r in rows] == \
        [(cause, "timeout", "127.0.0.1", "-")]
    assert LIMIT < float(rows[0]["seconds"]) < LIMIT + 1.0, rows[0]

    # Asked again without an end, it keys nothing, for longer than the limit.
    after_release = len(link.sim.received())
    link.peer.send(starts)
    until = time.monotonic() + LIMIT + 1.0
    while time.monotonic() < until:
        assert keyed not in link.bytes_after(after_release), "a stuck cause keyed itself again"
        time.sleep(0.1)
    assert len(log_rows(link.log)) == 1
    # Ended and begun anew, it keys at once.
    link.peer.send(ends + starts)
    link.wait_bytes(after_release, lambda b: keyed in b, f"{cause} keyed anew")
    link.peer.send(ends)
    rows = wait_rows(link.log, 2)
    assert (rows[1]["cause"], rows[1]["ended_by"]) == (cause, "operator")
    assert stat.S_IMODE(link.log.stat().st_mode) == 0o640


def test_long_text_is_not_cut(keyer_sims, remote_factory):  # noqa: F811
    """At 16 WPM the text takes twice the limit: every letter is keyed, nothing let go."""
    port = free_port()
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder)   # keys at the real speed
    keyer_sims.append(sim)
    remote.write_config(config_image("server", port))
    remote.start("--tx-timeout", "5", device=sim.pty)
    remote.wait_line("peer", "Listening for Request....")
    sim.wait_received(lambda b: LOAD_FRAME_END in b, "the keyer's start-up")
    link = Link(remote, sim, port).connect()
    # A RemoteSide loads its own block into the keyer again when the link comes up.
    start = len(sim.wait_received(lambda b: b.count(LOAD_FRAME_END) == 2, "the block loaded for the link"))
    text = "PARIS PARIS PARIS PARIS"  # 4 x 3.75 s at 16 WPM
    began = time.monotonic()
    link.peer.send(b"".join(packet(TYPED_CHAR, ord(c)) for c in text))
    wait_until(lambda: link.ping() or sim.state()["queued"] == "0" and sim.state()["status"] == "0"
               and time.monotonic() - began > 2 * LIMIT, "the text keyed to its end", timeout=60, interval=0.1)
    got = sim.received()[start:]
    assert got == text.encode(), got
    assert not [line for line in remote.lines if TIMED_OUT in line.text]
    rows = wait_rows(link.log, 1)
    assert [(r["cause"], r["ended_by"]) for r in rows] == [("text", "operator")]
    assert float(rows[0]["seconds"]) > 2 * LIMIT


def test_a_lost_link_and_sigterm_end_their_transmissions_by_name(link):
    link.peer.send(packet(TUNE_CODE, 1))
    start = 0
    link.wait_bytes(start, lambda b: KEY_DOWN in b, "tune keyed")
    link.peer.close()
    wait_rows(link.log, 1)
    link.connect()
    mark = len(link.sim.received())
    link.peer.send(packet(PADDLE, 1))
    link.wait_bytes(mark, lambda b: paddle(1) in b, "the right contact keyed")
    assert link.remote.signal_and_wait(signal.SIGTERM) == 0
    rows = log_rows(link.log)
    assert [(r["cause"], r["ended_by"]) for r in rows] == [("tune", "link-lost"), ("paddle", "signal")], rows
    for row in rows:
        assert row["start"].endswith("Z") and len(row["start"]) == len("2027-01-03T11:17:32.123Z"), row


def test_without_a_limit_nothing_is_let_go_and_off_keeps_no_log(keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--tx-timeout", "0", "--tx-log", "off")
    remote.wait_line("remote", "no transmit time-out, transmit log off")
    link = Link(remote, sim, port).connect()
    start = len(sim.received())
    link.peer.send(packet(TUNE_CODE, 1))
    down = link.wait_bytes(start, lambda b: KEY_DOWN in b, "tune keyed")
    while time.monotonic() < down + LIMIT + 1.5:
        assert RELEASE not in link.bytes_after(start)
        time.sleep(0.1)
    link.peer.send(packet(TUNE_CODE, 0))
    link.wait_bytes(start, lambda b: KEY_UP in b, "tune off")
    assert not list(remote.folder.glob("*.csv"))


@pytest.mark.parametrize("value", ["4", "3601", "ten"])
def test_a_bad_limit_is_a_bad_option(tmp_path, keyer_sims, remote_factory, value):  # noqa: F811
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image("server", free_port()))
    remote.start("--tx-timeout", value, device=sim.pty)
    assert remote.wait_exit() == 2
    assert f"--tx-timeout {value}: not 0 (no limit) or 5 to 3600 (seconds)" in remote.stderr()


def test_a_log_that_cannot_be_written_is_said_once_and_the_station_keys_on(tmp_path, keyer_sims,
                                                                           remote_factory):  # noqa: F811
    port = free_port()
    missing = tmp_path / "no-such-folder" / "tx.csv"
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--tx-log", str(missing))
    link = Link(remote, sim, port).connect()
    for turn in range(3):
        start = len(sim.received())
        link.peer.send(packet(TUNE_CODE, 1))
        link.wait_bytes(start, lambda b: KEY_DOWN in b, f"tune keyed ({turn + 1})")
        link.peer.send(packet(TUNE_CODE, 0))
        link.wait_bytes(start, lambda b: KEY_UP in b[b.index(KEY_DOWN):], f"tune let go ({turn + 1})")
    link.peer.send(packet(PING, 0))
    link.peer.wait_packet(PONG)   # the station answers as ever
    assert remote.signal_and_wait(signal.SIGTERM) == 0
    remote.read_rest()
    said = f"transmit log {missing}: No such file or directory: transmissions are not logged"
    assert [line.text for line in remote.lines if line.kind == "remote"].count(said) == 1, remote.describe()
    assert not missing.parent.exists()
