"""lonvar.exe under Wine as the ControlPoint, lonvar-remote (native) as its RemoteSide, each
with its own keyer simulator, linked on 127.0.0.1 with lonvar-remote as Server and as Client:
the operator keys the remote keyer from the window, sees its echo and status, and the remote
lets go of the key when the ControlPoint vanishes or lonvar-remote is told to stop. Every test
runs twice: on the open link, and with the same link key at both stations (lonvar.key beside
the program's config file, lonvar-remote's --key-file), where the whole link is authenticated."""

import signal

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e import link_auth
from lonvar_e2e.keyer import (CLOSE, KEY_DOWN, LEFT_CONTACT, PADDLE_RELEASED, RELEASE, RIGHT_CONTACT, KeyerSim,
                              load_frame)
from lonvar_e2e.peer import (BREAKIN_STATUS, CLIENT, CONTROL_POINT, ECHO_LINE, HEARTBEAT, LOCAL_KEYER_STATUS, M1,
                             NETWORK_STATUS, OPEN_CLOSE, OVERRIDE, REMOTE_PADDLE, REMOTE_VERSION, SERVER, TUNE, TYPING_PANE,
                             free_port, operate_the_controls, start_station)
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

MESSAGES = (b"CQ[S20]K",) + (b"",) * 5
CP_DEFAULTS = bytes([0x00, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 0])
RS_DEFAULTS = bytes([0x04, 20, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 0])
REMOTE_PINS = 0x0105
# The ControlPoint's block as the remote keyer gets it (pins from remote_pin_config, serial
# echo on, paddle echo off), in the load frame: 0F, the block, then the pot request 07 15.
LOAD_FRAME = load_frame(bytes([0x04, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x05, 0]))


class Link:
    def __init__(self, mode, cp, cp_sim, hwnd, remote, rs_sim):
        self.mode = mode                      # what lonvar-remote is: "server" or "client"
        self.cp, self.cp_sim, self.hwnd = cp, cp_sim, hwnd
        self.remote, self.rs_sim = remote, rs_sim

    def loaded(self) -> int:
        """Wait for the ControlPoint's block on the remote keyer; where the log stands after it."""
        log = self.rs_sim.wait_received(lambda b: LOAD_FRAME in b, "the ControlPoint's block (" + LOAD_FRAME.hex(" ") + ")")
        return log.index(LOAD_FRAME) + len(LOAD_FRAME)


@pytest.fixture(params=[False, True], ids=["open", "keyed"])
def keyed(request):
    return request.param


@pytest.fixture(params=["server", "client"], ids=["remote-server", "remote-client"])
def link(request, keyed, tmp_path, keyer_sims, remote_factory, station_factory):  # noqa: F811 (fixture)
    """lonvar-remote and a ControlPoint station linked; the Server starts first, so the
    Client finds it listening. Keyed: both hold the same fresh link key."""
    mode = request.param
    port = free_port()
    cp = station_factory("control-point")
    key_arguments = ()
    if keyed:
        key_text = link_auth.key_file_text(link_auth.new_key())
        (cp.app_dir / "lonvar.key").write_text(key_text)
        link_auth.write_key_file(tmp_path / "remote-link.key", key_text)
        key_arguments = ("--key-file", str(tmp_path / "remote-link.key"))
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    cp_fields = dict(remote_pin_config=REMOTE_PINS, keyer_defaults=CP_DEFAULTS, messages=MESSAGES)
    if mode == "server":
        remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port, *key_arguments,
                                      keyer_defaults=RS_DEFAULTS)
        hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim, **cp_fields)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        remote.wait_line("peer", "Connected to Client.")
    else:
        hwnd = start_station(cp, SERVER | OVERRIDE | CONTROL_POINT, port, cp_sim, **cp_fields)
        cp.wait_text(NETWORK_STATUS, "Listening for Request....")
        remote, rs_sim = start_remote(remote_factory, keyer_sims, "client", port, *key_arguments,
                                      keyer_defaults=RS_DEFAULTS)
        remote.wait_line("peer", "Connected to server.")
        cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    cp.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    if keyed:   # both hold the key, so the link that stands is the authenticated one
        remote.wait_line("remote", lambda text: text.endswith(": only a station with the same key may link"))
        cp.wait_text(TYPING_PANE, lambda text: "Link key loaded: only a station with the same key may link." in text)
    return Link(mode, cp, cp_sim, hwnd, remote, rs_sim)


def test_the_control_point_keys_the_remote_keyer_byte_for_byte_and_sees_its_echo_and_status(link):
    cp, hwnd, rs_sim, remote = link.cp, link.hwnd, link.rs_sim, link.remote
    start = link.loaded()
    expected = b""

    def reaches_remote(wire: bytes):
        # Exactly these bytes since the block, in this order, and nothing else.
        nonlocal expected
        expected += wire
        rs_sim.wait_received(lambda b: b[start:] == expected, expected.hex(" ") + " after the block")

    # Its connect log names the device it was given, not the record's COM number.
    remote.wait_line("log", lambda text: text.startswith(f"Open Com:{rs_sim.pty} "))
    if link.mode == "server":
        cp.wait_text(REMOTE_VERSION, "Remote ZT Ver:23")   # its answer to the ControlPoint's hello

    echo_from = remote.mark()
    cp.driver.type(hwnd, "cq de")
    reaches_remote(b"CQ DE")
    cp.wait_text(ECHO_LINE, "CQ DE")                       # the remote keyer's echo comes back
    remote.wait_echo("CQ DE", after=echo_from)     # and shows at the remote too
    assert b"CQ DE" not in link.cp_sim.received()          # nothing went to the local keyer

    operate_the_controls(cp, hwnd, reaches_remote)

    echo_from = remote.mark()
    cp.driver.click(hwnd, M1)                              # a stored message, its token included
    reaches_remote(b"CQ" + bytes([kw.buf_speed, 20]) + b"K")
    remote.wait_echo("CQK", after=echo_from)
    cp.wait_text(ECHO_LINE, "CQ DECQK")

    for contacts, indicator, wire in (("L", "L ", LEFT_CONTACT), ("R", " R", RIGHT_CONTACT),
                                      ("LR", "LR", b""),   # both closed: code 1 again, nothing new
                                      ("none", "  ", PADDLE_RELEASED)):
        link.cp_sim.command(f"paddle {contacts}")
        cp.wait_text(REMOTE_PADDLE, indicator)
        reaches_remote(wire)

    # The remote keyer's status: its wait bit shows, and while it holds (bit 0) the
    # ControlPoint takes no typing; the hold goes with the wait bit, which the window shows.
    for bit, shown in (("on", "Wait"), ("off", " ")):
        rs_sim.command(f"hold {bit}")
        rs_sim.command(f"wait {bit}")
        cp.wait_text(BREAKIN_STATUS, shown)
        if bit == "on":
            cp.driver.type(hwnd, "x")
            cp.barrier(hwnd, OPEN_CLOSE)
    cp.driver.type(hwnd, "y")
    reaches_remote(b"Y")
    cp.wait_text(HEARTBEAT, "+")                           # lonvar-remote answers the pings
    cp.wait_text(HEARTBEAT, " ")
    assert not remote.unparsed, f"lines without a time stamp and kind: {remote.unparsed}"


def test_a_killed_control_point_gets_the_key_released_at_the_remote_within_12_s(link):
    cp, rs_sim, remote = link.cp, link.rs_sim, link.remote
    link.loaded()
    cp.driver.click(link.hwnd, TUNE)
    link.cp_sim.command("paddle L")                        # the operator holds the left contact
    log = rs_sim.wait_received(lambda b: KEY_DOWN in b and LEFT_CONTACT in b, "key down and the left contact")
    start = max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2
    released_from = remote.mark()

    cp.process.kill()                                      # no orderly close of anything
    rs_sim.wait_received(lambda b: RELEASE in b[start:], "the release (" + RELEASE.hex(" ") + ")", timeout=12)
    state = rs_sim.state()
    assert (state["tune"], state["ptt"], state["peer_paddle"]) == ("0", "0", "0"), state
    remote.wait_line("log", lambda text: text.endswith("key released"), after=released_from)
    remote.wait_line("peer", "Connection Closed", after=released_from)
    assert remote.process.poll() is None, "lonvar-remote ended with its ControlPoint"


@pytest.mark.parametrize("link, stop", [("server", signal.SIGTERM), ("client", signal.SIGTERM),
                                        ("server", signal.SIGINT), ("server", signal.SIGHUP),
                                        ("server", signal.SIGQUIT)],
                         indirect=["link"], ids=["remote-server", "remote-client", "remote-server-sigint",
                                                 "remote-server-sighup", "remote-server-sigquit"])
def test_a_stop_signal_with_tune_on_releases_the_key_closes_the_keyer_and_exits_0(link, stop):
    cp, rs_sim, remote = link.cp, link.rs_sim, link.remote
    link.loaded()
    cp.driver.click(link.hwnd, TUNE)
    log = rs_sim.wait_received(lambda b: b.endswith(KEY_DOWN), "key down")

    assert remote.signal_and_wait(stop) == 0, remote.describe()
    rs_sim.wait_received(lambda b: b[len(log):] == RELEASE + CLOSE,
                         "the release then the close bytes (" + (RELEASE + CLOSE).hex(" ") + ")")
    state = rs_sim.state()
    assert (state["tune"], state["host"]) == ("0", "closed"), state
    cp.wait_text(NETWORK_STATUS, "Connection Closed")      # and the link was closed


@pytest.mark.parametrize("link", ["client"], indirect=True, ids=["remote-client"])
def test_a_client_links_again_by_itself_when_its_control_point_reopens(link):
    cp, hwnd, remote = link.cp, link.hwnd, link.remote
    link.loaded()
    dropped_from = remote.mark()
    cp.driver.click(hwnd, OPEN_CLOSE)                      # the ControlPoint closes ...
    cp.wait_text(NETWORK_STATUS, "Network Connection Closed")
    remote.wait_line("peer", "Connection Closed", after=dropped_from)
    remote.wait_line("peer", "Failed to connect", after=dropped_from)   # it tried, and tries on
    cp.driver.click(hwnd, OPEN_CLOSE)                      # ... and opens again, nobody at the remote
    cp.wait_text(NETWORK_STATUS, lambda text: text in ("Listening for Request....", "Connected to Client."))
    remote.wait_line("peer", "Connected to server.", after=dropped_from)
    cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    start = len(link.rs_sim.received())
    cp.driver.type(hwnd, "k")
    link.rs_sim.wait_received(lambda b: b"K" in b[start:], "the key typed after the new link")
