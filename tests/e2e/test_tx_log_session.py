"""A session from a keyed lonvar.exe ControlPoint (Client) to a lonvar-remote Server with one
operator (--operators, --tx-timeout 5): Tune, typed text and a paddle contact each give one
line of the transmit log, in the operator's name, whose start and end match, within 150 ms,
when the remote keyer's key went down and up.
Tune then left on past the limit is let go: the remote says so, its log says `timeout`, the
ControlPoint's pane shows the time-out and its Tune lets go, and its next Tune keys anew."""

import time
from datetime import datetime

from lonvar_e2e import config, link_auth
from lonvar_e2e.keyer import KEY_DOWN, RELEASE, KeyerSim
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, TUNE, TYPING_PANE, free_port, start_station
from lonvar_e2e.remote import config_image, remote_factory  # noqa: F401 (fixture)
from lonvar_e2e.tx_log import log_rows, wait_rows
from lonvar_e2e.wait import wait_until

MATCH = 0.150   # seconds between the log and the keyer's key
WPM = 50        # the ControlPoint's speed, which it loads into the remote keyer
OPERATOR = "DL1ABC"  # the one operator of the remote's operators file, whose key the ControlPoint holds


def utc(text: str) -> float:
    return datetime.strptime(text.replace("Z", "+0000"), "%Y-%m-%dT%H:%M:%S.%f%z").timestamp()


class KeyWatch:
    """The remote keyer's key, polled: when it went down and up (the wall clock, which the
    log's UTC times are on)."""

    def __init__(self, sim):
        self.sim = sim
        self.changes: list[tuple[float, bool]] = []
        self.down = False

    def poll(self):
        down = self.sim.state()["key_down"] == "1"
        now = time.time()
        if down != self.down:
            self.changes.append((now, down))
            self.down = down

    def until(self, probe, what, timeout=45.0):
        def look():
            self.poll()
            return probe()
        wait_until(look, what, timeout, interval=0.005)

    def hold(self, seconds: float):
        """The operator keeps what they do for a while (their rhythm, not a wait for the program)."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.poll()
            time.sleep(0.005)

    def span(self, since: float) -> tuple[float, float]:
        """The first key-down and the last key-up from `since` on."""
        changes = [(t, d) for t, d in self.changes if t >= since]
        downs = [t for t, d in changes if d]
        ups = [t for t, d in changes if not d]
        assert downs and ups, changes
        return downs[0], ups[-1]


def test_a_keyed_session_is_logged_as_the_remote_keyer_keyed_it_and_a_time_out_is_shown(
        tmp_path, keyer_sims, remote_factory, station_factory):  # noqa: F811
    key = link_auth.new_key()
    operators = tmp_path / "operators"
    link_auth.write_key_file(operators, f"{OPERATOR} {key.hex()}\n")
    port = free_port()
    remote = remote_factory("remote")
    rs_sim = KeyerSim(remote.folder)          # keys at the real speed: its key goes down and up
    keyer_sims.append(rs_sim)
    remote.write_config(config_image("server", port))
    remote.start("--tx-timeout", "5", "--operators", str(operators), device=rs_sim.pty)
    remote.wait_line("peer", "Listening for Request....")
    log = remote.folder / "lonvar-tx.csv"

    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    (cp.app_dir / "lonvar.key").write_text(link_auth.key_file_text(key))
    defaults = bytearray(config.FACTORY_KEYER_DEFAULTS)
    defaults[1] = WPM
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim, keyer_defaults=bytes(defaults))
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    remote.wait_line("peer", f"operator {OPERATOR} linked")
    remote.wait_line("log", "Link: quick release agreed")
    wait_until(lambda: rs_sim.state()["speed"] == str(WPM), "the ControlPoint's settings in the remote keyer")
    watch = KeyWatch(rs_sim)

    # Tune, for a second.
    began = time.time()
    cp.driver.click(hwnd, TUNE)
    watch.until(lambda: watch.down, "tune keyed")
    watch.hold(1.0)
    cp.driver.click(hwnd, TUNE)
    watch.until(lambda: not watch.down and len(log_rows(log)) >= 1, "tune let go and logged")
    spans = [watch.span(began)]

    # Text, keyed to its end.
    began = time.time()
    cp.driver.type(hwnd, "TEST")
    watch.until(lambda: watch.down, "the text keyed")
    watch.until(lambda: len(log_rows(log)) >= 2, "the text logged")
    watch.hold(0.2)
    spans.append(watch.span(began))

    # A paddle contact, held a while.
    began = time.time()
    cp_sim.command("paddle L")
    watch.until(lambda: watch.down, "the contact keyed")
    watch.hold(0.6)
    cp_sim.command("paddle none")
    watch.until(lambda: len(log_rows(log)) >= 3, "the contact logged")
    watch.hold(0.2)
    spans.append(watch.span(began))

    rows = log_rows(log)
    assert [(r["cause"], r["operator"], r["address"], r["ended_by"]) for r in rows] == [
        ("tune", OPERATOR, "127.0.0.1", "operator"), ("text", OPERATOR, "127.0.0.1", "operator"),
        ("paddle", OPERATOR, "127.0.0.1", "operator")], rows
    for row, (down, up) in zip(rows, spans):
        start, end = utc(row["start"]), utc(row["end"])
        print(f"\n{row['cause']}: start {start - down:+.3f} s, end {end - up:+.3f} s from the key")
        assert abs(start - down) <= MATCH and abs(end - up) <= MATCH, (row, down, up)
        assert abs(float(row["seconds"]) - (end - start)) < 0.002, row

    # Tune left on: let go past the limit, and the ControlPoint shown so.
    mark = remote.mark()
    start = len(rs_sim.received())
    cp.driver.click(hwnd, TUNE)
    cp.wait_text(TUNE, "Off")
    rs_sim.wait_received(lambda b: RELEASE in b[start:], "the release at the time-out", timeout=30)
    remote.wait_line("remote", "transmit time-out after 5 s: key released", after=mark)
    cp.wait_text(TYPING_PANE, lambda text: "Transmit time-out: the remote released the key (tune on for over 5 s)"
                 in text)
    cp.wait_text(TUNE, "Tune")
    rows = wait_rows(log, 4)
    assert (rows[3]["cause"], rows[3]["ended_by"]) == ("tune", "timeout")
    assert 5.0 < float(rows[3]["seconds"]) < 6.0, rows[3]
    # The operator's next Tune is new: keyed at once.
    after = len(rs_sim.received())
    cp.driver.click(hwnd, TUNE)
    rs_sim.wait_received(lambda b: KEY_DOWN in b[after:], "the next tune")
    cp.driver.click(hwnd, TUNE)
