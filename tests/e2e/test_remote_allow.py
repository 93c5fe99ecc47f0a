"""lonvar-remote as a Server lets in only the ControlPoints its --allow names, and refuses to
start, with a message and exit code 2, on a command line or a keyer device it cannot use.
It answers --help and --version, and on its first run makes the config file as the exe does."""

import select
import socket
import time

import pytest

from lonvar_e2e import config
from lonvar_e2e.builds import release_version
from lonvar_e2e.keyer import KeyerSim
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, HELLO, NETWORK_STATUS, REMOTE_SIDE, REMOTE_VERSION, SERVER,
                             TYPED_CHAR, VERSION, TestPeer, free_port, packet, start_station)
from lonvar_e2e.remote import USAGE_EXIT, config_image, remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.wait import DEFAULT_TIMEOUT


def connect_from(source: str, port: int) -> TestPeer:
    """A test peer whose connection comes from `source` (any 127.x.y.z is this machine)."""
    s = socket.socket()
    s.settimeout(10.0)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return TestPeer(s)


def everything_until_closed(peer: TestPeer, timeout=DEFAULT_TIMEOUT) -> bytes:
    """All bytes the station sends until it closes the connection."""
    got = b""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        assert left > 0 and select.select([peer.sock], [], [], left)[0], \
            f"the connection still open after {timeout:.0f} s; received {got.hex(' ')}"
        try:
            chunk = peer.sock.recv(4096)
        except ConnectionResetError:
            return got
        if not chunk:
            return got
        got += chunk


def test_allow_lets_in_only_the_named_address(keyer_sims, remote_factory, station_factory):  # noqa: F811
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--allow", "127.0.0.2")

    # lonvar.exe, connecting from 127.0.0.1: taken in by the kernel, closed at accept.
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    refused_from = remote.mark()
    start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connection Closed")
    remote.wait_line("log", lambda text: "127.0.0.1" in text, after=refused_from)
    assert cp.text(REMOTE_VERSION) == "", "a refused ControlPoint got an answer to its hello"

    # A peer of our own from 127.0.0.1: its hello and key get nothing, not even a packet.
    # Both packets in one write: the station may close the connection at any moment after
    # the kernel took it in, and a second write after its close would meet a reset.
    peer = connect_from("127.0.0.1", port)
    peer.send(packet(HELLO) + packet(TYPED_CHAR, ord("X")))
    assert everything_until_closed(peer) == b""
    peer.close()

    # From 127.0.0.2 it is let in and obeyed.
    peer = connect_from("127.0.0.2", port)
    remote.wait_line("peer", "Connected to Client.", after=refused_from)
    peer.send_packet(HELLO)
    assert peer.wait_packet(VERSION)[2] == 23
    peer.send_packet(TYPED_CHAR, ord("K"))
    log = sim.wait_received(lambda b: b.endswith(b"K"), "the allowed peer's key")
    assert b"X" not in log, "a refused peer's key reached the keyer"
    assert [text for text in remote.texts("peer", refused_from) if text.startswith("Connected")] == \
        ["Connected to Client."], "only the allowed peer was connected"
    peer.close()


def test_without_an_address_it_listens_everywhere_and_logs_a_flood_of_refusals_in_two_lines(
        keyer_sims, remote_factory):  # noqa: F811
    port = free_port()
    remote = remote_factory()
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    # A Server without "IP Addr Override": no host at all.
    remote.write_config(config.image(net_flags=REMOTE_SIDE | SERVER, host=b"", tcp_port=port))
    remote.start("--allow", "127.0.0.2", device=sim.pty)
    remote.wait_line("remote", f"listening on 0.0.0.0:{port} (every address)")
    remote.wait_line("peer", "Listening for Request....")

    flood = 40
    for _ in range(flood):
        connect_from("127.0.0.1", port).close()
    first = remote.wait_line("log", "Refused a connection from 127.0.0.1: not an allowed address")
    counted = remote.wait_line("log", lambda text: text.endswith(" more connections refused: not an allowed address"))
    held = int(counted.text.split()[0])
    # Some of the flood may have given up before it was accepted; none is logged one by one.
    assert 1 <= held < flood, counted
    refusals = [text for text in remote.texts("log") if "refused" in text.lower()]
    assert refusals == [first.text, counted.text], refusals

    # Reached on this machine's loopback, and the allowed address is let in.
    peer = connect_from("127.0.0.2", port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    assert peer.wait_packet(VERSION)[2] == 23
    peer.close()


# Each: the command line after the program's name ({config} and {device} filled in), and a
# text the message must hold, naming what is wrong.
REFUSED_STARTS = {
    "unknown option": (["--config", "{config}", "--port", "{device}", "--bogus"], "--bogus"),
    "allow that is no address": (["--config", "{config}", "--port", "{device}", "--allow", "300.1.2.3"],
                                 "300.1.2.3"),
    "allow with too many bits": (["--config", "{config}", "--port", "{device}", "--allow", "127.0.0.2/33"],
                                 "127.0.0.2/33"),
    "no port": (["--config", "{config}"], "--port"),
    "missing device": (["--config", "{config}", "--port", "{folder}/no-such-tty"], "no-such-tty"),
    "config that is a folder": (["--config", "{folder}", "--port", "{device}"], "{folder}"),
}


@pytest.mark.parametrize("case", REFUSED_STARTS, ids=list(REFUSED_STARTS))
def test_a_start_it_cannot_make_exits_2_with_a_message(case, keyer_sims, remote_factory):  # noqa: F811
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image("server", free_port()))
    places = {"config": str(remote.config_path), "device": sim.pty, "folder": str(remote.folder)}
    arguments, named = REFUSED_STARTS[case]
    remote.start(*(a.format(**places) for a in arguments))
    assert remote.wait_exit() == USAGE_EXIT, remote.describe()
    message = remote.stderr()
    assert named.format(**places) in message, f"the message does not name the culprit: {message!r}"
    if "{device}" in arguments:
        assert sim.state()["opens"] == "0", "the keyer was opened all the same"


def test_help_and_version_answer_on_stdout_and_exit_0(remote_factory):  # noqa: F811
    version = "lonvar-remote " + ".".join(map(str, release_version()))
    for name, arguments in (("help", ["--help"]), ("version", ["--version"])):
        remote = remote_factory(name)
        remote.start(*arguments)
        assert remote.wait_exit() == 0, remote.describe()
        remote.read_rest()
        assert remote.stderr() == ""
        if name == "version":
            assert remote.unparsed == [version]
        else:
            usage = "\n".join(remote.unparsed)
            for option in ("--port DEVICE", "--config FILE", "--allow ADDRESS[/BITS]", "--help", "--version"):
                assert option in usage, f"{option} missing from the usage text:\n{usage}"


def test_a_first_run_makes_the_default_config_file_and_asks_for_the_network(keyer_sims, remote_factory):  # noqa: F811
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    assert not remote.config_path.exists()
    remote.start("--port", sim.pty)                      # --config left out: lonvar.cfg in its folder
    # The factory settings have the network off: nothing a RemoteSide can do with them.
    assert remote.wait_exit() == USAGE_EXIT, remote.describe()
    made = remote.config_path.read_bytes()
    assert made == config.image(), config.hexdiff(made, config.image())
    assert "lonvar.cfg" in remote.stderr() and "network" in remote.stderr(), remote.stderr()
    assert sim.state()["opens"] == "0", "the keyer was opened all the same"
