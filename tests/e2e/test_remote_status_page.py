"""lonvar-remote's status page, in a real browser (headless Chromium): linked with lonvar.exe
as its ControlPoint, the page shows the key go down and up as the remote keyer keys, the
link's state and peer, the jitter plot and the transmissions, and /status.json says the
same. Bad requests by the hundred get their error codes and leave the station linked; a
status port that another program holds is said in one line, and the station runs on."""

import http.client
import json
import re
import signal
import socket
import time

import pytest

from lonvar_e2e import link_auth
from lonvar_e2e.browser import browser_factory  # noqa: F401 (fixture)
from lonvar_e2e.events import EventStream
from lonvar_e2e.keyer import LOAD_FRAME_END, KeyerSim
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, HELLO, NETWORK_STATUS, TUNE, TYPED_CHAR, VERSION, TestPeer,
                             free_port, start_station)
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.wait import wait_until

P50_COLOUR = (0x25, 0x63, 0xEB)   # the plot's p50 line, as the page draws it


class Linked:
    def __init__(self, remote, rs_sim, cp, cp_sim, hwnd):
        self.remote, self.rs_sim, self.cp, self.cp_sim, self.hwnd = remote, rs_sim, cp, cp_sim, hwnd
        self.host, port = remote.status_address.rsplit(":", 1)
        self.port = int(port)

    def get(self, path: str, method: str = "GET", headers=None):
        """One request on a connection of its own: the status code, the headers and the body."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            connection.request(method, path, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read()
        finally:
            connection.close()

    def status(self) -> dict:
        code, headers, body = self.get("/status.json")
        assert code == 200 and headers["Content-Type"] == "application/json", (code, headers)
        return json.loads(body)


@pytest.fixture
def linked(keyer_sims, remote_factory, station_factory):  # noqa: F811 (fixtures)
    """lonvar-remote as Server with its status page, lonvar.exe as its ControlPoint."""
    port = free_port()
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port)
    remote.wait_line("remote", f"status page on http://{remote.status_address}/")
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    remote.wait_line("peer", "Connected to Client.")
    return Linked(remote, rs_sim, cp, cp_sim, hwnd)


def key_down_on_the_keyer(sim) -> bool:
    return sim.state()["key_down"] == "1"


def test_the_page_shows_the_key_the_link_the_jitter_plot_and_the_transmissions(linked, browser_factory, tmp_path):  # noqa: F811
    page = browser_factory()
    page.open(f"http://{linked.remote.status_address}/")
    wait_until(lambda: page.text("#link-state") == "connected", "the page showing the link connected")
    assert (page.text("#peer"), page.text("#operator"), page.text("#key"), page.text("#ptt")) == \
        ("127.0.0.1", "-", "up", "off")
    assert page.text("#keyer-online") == "yes" and page.text("#keyer-version") == "23"
    page.evaluate("window.loadedOnce = true")   # gone if the page were loaded again

    # Tune at the ControlPoint keys the remote keyer: the page follows it, down then up,
    # as it happens and without being loaded again.
    delays = []
    for turn, shown in ((1, "down"), (2, "up")):
        linked.cp.driver.click(linked.hwnd, TUNE)
        wait_until(lambda: key_down_on_the_keyer(linked.rs_sim) == (shown == "down"),
                   f"the remote keyer's key {shown} (turn {turn})")
        keyed_at = time.monotonic()
        wait_until(lambda: page.text("#key") == shown, f"the page showing the key {shown}")
        delays.append(time.monotonic() - keyed_at)
        assert linked.status()["keyer"]["key_down"] == (shown == "down")
    assert page.evaluate("window.loadedOnce") is True, "the page changed by itself, live"
    print(f"\nkeyer to page: key down {delays[0] * 1000:.0f} ms, key up {delays[1] * 1000:.0f} ms")

    # The transmission, as the transmit log has it, is listed on the page; /tx-log.csv is
    # that log.
    wait_until(lambda: page.evaluate("document.querySelectorAll('#tx tr').length") == 1,
               "one transmission listed")
    cells = page.evaluate("[...document.querySelectorAll('#tx tr td')].map(c => c.textContent)")
    assert cells[3:] == ["tune", "-", "127.0.0.1", "operator"], cells
    code, headers, body = linked.get("/tx-log.csv")
    assert code == 200 and headers["Content-Type"].startswith("text/csv")
    lines = body.decode().splitlines()
    assert lines[0] == "start,end,seconds,cause,operator,address,ended_by" and len(lines) == 2, lines
    assert lines[1].endswith(",tune,-,127.0.0.1,operator"), lines
    assert body == (linked.remote.folder / "lonvar-tx.csv").read_bytes()
    assert cells[:2] == lines[1].split(",")[:2], "the page shows the log's times"

    # The link's health, as the timed paddle link measures it, and its jitter plotted.
    for contacts in ("L", "none", "R", "none") * 3:
        linked.cp_sim.command(f"paddle {contacts}")
    wait_until(lambda: linked.status()["link"]["rtt_ms"] is not None, "the round trip measured")
    wait_until(lambda: page.text("#jitter") != "-" and page.text("#rtt") != "-", "the link's health on the page")
    plotted = ("(() => { const c = document.getElementById('jitter-plot');"
               " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let n = 0;"
               f" for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - {P50_COLOUR[0]}) < 24 &&"
               f" Math.abs(d[i + 1] - {P50_COLOUR[1]}) < 24 && Math.abs(d[i + 2] - {P50_COLOUR[2]}) < 24) ++n;"
               " return n; })()")
    wait_until(lambda: page.evaluate(plotted) > 30, "the jitter plot's line drawn")
    assert page.evaluate("document.getElementById('jitter-plot').tagName") == "CANVAS"
    assert page.evaluate("document.getElementById('tx').tagName") == "TABLE"

    # What the page shows is what /status.json says.
    status = linked.status()
    assert status["link"]["state"] == page.text("#link-state") == "connected"
    assert status["link"]["peer"] == page.text("#peer") == "127.0.0.1"
    assert status["link"]["operator"] is None
    # The figures move with every probe: the page shows them as the JSON gives them.
    assert isinstance(status["link"]["rtt_ms"], float) and isinstance(status["link"]["jitter_p99_ms"], float)
    assert re.fullmatch(r"\d+\.\d ms", page.text("#rtt")), page.text("#rtt")
    assert re.fullmatch(r"\d+\.\d / \d+\.\d ms", page.text("#jitter")), page.text("#jitter")
    assert status["tx"][0]["cause"] == "tune", status["tx"]
    assert status["tx_timeout_s"] == 180 and page.text("#tx-timeout") == "180 s", "the default time-out in force"
    assert set(status) == {"keyer", "link", "tx", "tx_timeout_s"}
    assert set(status["keyer"]) == {"online", "version", "key_down", "ptt"}
    assert set(status["link"]) == {"state", "peer", "operator", "rtt_ms", "jitter_p50_ms", "jitter_p99_ms", "late",
                                   "delay_ms"}
    assert not [line for line in page.console if "Content Security Policy" in line or "exception" in line], \
        page.console
    page.screenshot(tmp_path / "status-page.png")

    # Its station closing with the page open: the page's stream ends with it, and the
    # page says so.
    assert linked.remote.signal_and_wait(signal.SIGTERM) == 0, linked.remote.describe()
    wait_until(lambda: page.text("#live") == "station not reached: trying again", "the page telling the station gone")


def test_the_page_is_read_only_and_loads_nothing_from_elsewhere(linked):
    code, headers, body = linked.get("/")
    assert code == 200 and headers["Content-Type"] == "text/html; charset=utf-8"
    policy = headers["Content-Security-Policy"]
    assert "default-src 'none'" in policy and "connect-src 'self'" in policy and "'unsafe-inline'" not in policy
    page = body.decode()
    for outside in ("http://", "https://", "src=", "<form", "<button", "<link", "fetch(", "method"):
        assert outside not in page, outside
    # Another page's nonce: a script slipped in without it would not run.
    assert linked.get("/")[1]["Content-Security-Policy"] != policy


def test_two_hundred_bad_requests_leave_the_station_linked(linked):
    # A few connections that open and say nothing hold no one else out meanwhile.
    idle = [socket.create_connection((linked.host, linked.port), timeout=30) for _ in range(5)]
    try:
        wanted = {404: 0, 405: 0, 431: 0}
        for n in range(200):
            kind = n % 4
            if kind == 0:
                code = linked.get(f"/nothing/{n}")[0]
                expected = 404
            elif kind == 1:
                code = linked.get("/", method="POST", headers={"Content-Length": "0"})[0]
                expected = 405
            elif kind == 2:
                code = linked.get("/status.json", method=("PUT", "DELETE", "OPTIONS")[n % 3])[0]
                expected = 405
            else:
                code = linked.get("/", headers={"X-Filler": "x" * (12000 + n)})[0]
                expected = 431
            assert code == expected, (n, code, expected)
            wanted[code] += 1
        assert wanted == {404: 50, 405: 100, 431: 50}
    finally:
        for connection in idle:
            connection.close()
    assert linked.status()["link"]["state"] == "connected"
    echo_from = linked.remote.mark()
    linked.cp.driver.type(linked.hwnd, "test")
    linked.rs_sim.wait_received(lambda b: b.endswith(b"TEST"), "the typed text on the remote keyer")
    linked.remote.wait_echo("TEST", after=echo_from)
    assert linked.remote.process.poll() is None


def test_a_busy_status_port_is_said_and_the_station_runs_on(tmp_path, keyer_sims, remote_factory):  # noqa: F811
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    busy = holder.getsockname()[1]
    try:
        remote = remote_factory("remote")
        sim = KeyerSim(remote.folder, "--fast")
        keyer_sims.append(sim)
        port = free_port()
        conf = tmp_path / "lonvar-remote.conf"
        conf.write_text(f"port = {sim.link}\nconfig = {remote.folder / 'lonvar.cfg'}\n"
                        f"listen = 127.0.0.1:{port}\nstatus = 127.0.0.1:{busy}\n")
        remote.start("--conf", str(conf), status_port=False)
        remote.wait_line("remote", f"status page not served: 127.0.0.1:{busy} is in use")
        remote.wait_line("peer", "Listening for Request....")
        # As start_remote does: a character keyed before the keyer's start-up is on the
        # line would land among those bytes.
        sim.wait_received(lambda b: 0 <= b.find(LOAD_FRAME_END) <= len(b) - 4, "the keyer's start-up")
        peer = TestPeer.connect(port)
        remote.wait_line("peer", "Connected to Client.")
        peer.send_packet(HELLO)
        assert peer.wait_packet(VERSION)[2] == 23
        peer.send_packet(TYPED_CHAR, ord("E"))
        sim.wait_received(lambda b: b.endswith(b"E"), "a character keyed from the peer")
        assert remote.process.poll() is None
        assert [line.text for line in remote.lines if "status page" in line.text] == \
            [f"status page not served: 127.0.0.1:{busy} is in use"]
    finally:
        holder.close()


def test_the_events_tell_a_keyed_servers_newcomer_proving_the_key(tmp_path, keyer_sims, remote_factory):  # noqa: F811
    key = tmp_path / "link.key"
    link_auth.write_key_file(key, link_auth.key_file_text(link_auth.new_key()))
    port = free_port()
    remote, _ = start_remote(remote_factory, keyer_sims, "server", port, "--key-file", str(key))
    host, status_port = remote.status_address.rsplit(":", 1)
    # Every change comes down the stream as it happens, whenever the test reads it.
    stream = EventStream(host, int(status_port))

    def states():
        return [message["link"]["state"] for message in stream.messages()]
    try:
        wait_until(lambda: states()[-1:] == ["listening"], "the stream saying listening")
        stranger = TestPeer.connect(port)      # connects, and never proves the key
        wait_until(lambda: "authenticating" in states(), "the stream saying authenticating")
        wait_until(lambda: states()[-1] == "listening" and states().count("authenticating") >= 1,
                   "the stream saying listening again once the stranger is sent away")
        stranger.close()
        assert stream.head.startswith(b"HTTP/1.1 200 OK\r\n") and b"Content-Type: text/event-stream" in stream.head
    finally:
        stream.close()
