"""One key per operator on lonvar-remote (--operators FILE): an operator who may only listen
gets the keyer's echo and status and keys nothing; an operator taken out of the watched file
is shut out at once, without a restart, and let in again when put back; a station whose key
no operator holds is refused, and lonvar.exe as its ControlPoint says so in its typing
pane. Also the key hygiene at start: --require-key, and files that others may read or change."""

import csv
import os
import socket
import time

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e import link_auth
from lonvar_e2e.keyer import KeyerSim
from lonvar_e2e.link_auth import KeyedPeer
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, ECHO_CHAR, KEY_CHAR, NETWORK_STATUS, OPEN_CLOSE, PADDLE, STATUS,
                             TUNE, TUNE_CODE, TYPED_CHAR, TYPING_PANE, TestPeer, free_port, packet, start_station)
from lonvar_e2e.remote import USAGE_EXIT, config_image, remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.wait import DEFAULT_TIMEOUT, wait_until

from test_remote_allow import everything_until_closed

# Refusals told (bit 6) alone: this test peer does not beat, so it offers no quick release.
ANNOUNCE_REFUSALS_TOLD = bytes([0xA5, 36, 1, 0, 1, 0x40, 0, 0, 0]) + bytes(11)


def write_secret(path, text: str, mode=0o600):
    path.write_text(text)
    path.chmod(mode)


def replace_secret(path, text: str):
    """As an editor saves: a new file renamed into place, so that no reader sees half of it."""
    fresh = path.with_name(path.name + ".new")
    write_secret(fresh, text)
    os.replace(fresh, path)


class OperatorsRemote:
    def __init__(self, remote, sim, port, path, keys):
        self.remote, self.sim, self.port, self.path, self.keys = remote, sim, port, path, keys

    def peer(self, name: str, names_key=True) -> KeyedPeer:
        return KeyedPeer(TestPeer.connect(self.port), self.keys[name], names_key=names_key)

    def linked(self, name: str, names_key=True) -> KeyedPeer:
        p = self.peer(name, names_key)
        p.handshake()
        return p


@pytest.fixture
def operators_remote(tmp_path, keyer_sims, remote_factory):  # noqa: F811 (fixture)
    keys = {"DL1ABC": link_auth.new_key(), "guest": link_auth.new_key()}
    path = tmp_path / "operators"
    write_secret(path, f"# who may link\nDL1ABC {keys['DL1ABC'].hex()}\nguest {keys['guest'].hex()} listen\n")
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--operators", str(path))
    remote.wait_line("remote", lambda t: t.startswith(f"operators {path}: 2 operators (1 may only listen)"))
    return OperatorsRemote(remote, sim, port, path, keys)


def keyer_settled(sim) -> int:
    tail = kw.load_frame_tail   # the settings block's end: the pot request
    return len(sim.wait_received(lambda b: 0 <= b.find(tail) <= len(b) - 4, "the keyer's start-up"))


def keyed_since(sim, start: int) -> bytes:
    """What reached the keyer's line since `start`, but for the RemoteSide's own block,
    which it loads on every accept (as at its start-up, the settings block's frame)."""
    log = sim.received()
    at = log.find(bytes([kw.cmd_load_defaults]))
    block = log[at:at + kw.load_frame_length]
    return log[start:].replace(block, b"")


def test_a_listening_operator_keys_nothing_but_gets_the_echo_and_status(operators_remote):
    r = operators_remote
    mark = r.remote.mark()
    guest = r.linked("guest", names_key=False)   # an older Lonvar's nonce names no key: found by its proof
    r.remote.wait_line("peer", "operator guest linked (may only listen)", after=mark)
    guest.send_packet(ANNOUNCE_REFUSALS_TOLD)
    # Whatever a ControlPoint keys with: text, a stored message's letters, Tune, the paddle.
    start = keyer_settled(r.sim)
    keying = [packet(TYPED_CHAR, ord("E")), packet(KEY_CHAR, ord("T")), packet(TUNE_CODE, 1),
              packet(PADDLE, 2), packet(PADDLE, 0), packet(TUNE_CODE, 0)]
    for p in keying:
        guest.send_packet(p)
    r.remote.wait_line("peer", lambda t: t.startswith("operator guest may only listen: ")
                       and t.endswith(" keying packets dropped"), after=mark)
    # The ControlPoint is told why (kind 18, listen only, with the count so far).
    def told():
        got = guest.read_packet()
        return got if got[1:3] == bytes([36, 18]) else None
    notice = wait_until(told, "the listen-only notice", DEFAULT_TIMEOUT)
    assert notice[4] == 2 and 1 <= int.from_bytes(notice[5:9], "little") <= len(keying), notice.hex(" ")
    # The remote keyer's echo and status reach the listener.
    r.sim.command("raw 45")
    r.sim.command(f"raw {kw.status_pattern | kw.status_busy:02X}")   # a status report: busy
    seen = set()
    def echo_and_status():
        got = guest.read_packet()
        seen.add((got[1], got[2]) if got[1] == ECHO_CHAR else (got[1], None))
        return (ECHO_CHAR, ord("E")) in seen and (STATUS, None) in seen
    wait_until(echo_and_status, "the keyer's echo and status at the listener", DEFAULT_TIMEOUT)
    r.sim.command(f"raw {kw.status_pattern:02X}")   # and idle again
    r.remote.wait_line("peer", lambda t: t.startswith("operator guest may only listen: ")
                       and t.endswith(f" {len(keying)} keying packets dropped"), after=mark)
    # Not one byte of it reached the keyer: no character, no tune, no paddle.
    assert keyed_since(r.sim, start) == b"", keyed_since(r.sim, start).hex(" ")
    assert r.sim.state()["tune"] == "0"

    # An operator who may key, on the next link, keys: the same station's key was not it.
    guest.peer.sock.close()
    r.remote.wait_line("peer", "Connection Closed", after=mark)
    boss = wait_until(lambda: r.linked("DL1ABC"), "the operator who keys linked", DEFAULT_TIMEOUT)
    r.remote.wait_line("peer", "operator DL1ABC linked", after=mark)
    boss.send_packet(packet(KEY_CHAR, ord("E")))
    r.sim.wait_received(lambda b: b"E" in b[start:], "the E of the operator who keys")


def test_an_operator_taken_out_of_the_file_is_shut_out_at_once_and_let_in_when_put_back(operators_remote):
    r = operators_remote
    start = keyer_settled(r.sim)
    mark = r.remote.mark()
    boss = r.linked("DL1ABC")
    r.remote.wait_line("peer", "operator DL1ABC linked", after=mark)
    boss.send_packet(packet(TUNE_CODE, 1))
    # (The block the RemoteSide loads on every accept may come before or after it.)
    r.sim.wait_received(lambda b: bytes([kw.cmd_tune, kw.switch_on]) in b[start:], "tune on from the operator")

    removed_at = time.monotonic()
    replace_secret(r.path, f"guest {r.keys['guest'].hex()} listen\n")
    r.remote.wait_line("peer", "operator DL1ABC removed: link closed", after=mark)
    everything_until_closed(boss.peer)
    shut_out_s = time.monotonic() - removed_at
    print(f"shut out {shut_out_s * 1000:.0f} ms after the file changed")
    # Let go as for any lost link: tune off; the transmit log names who transmitted.
    wait_until(lambda: r.sim.state()["tune"] == "0", "tune let go", DEFAULT_TIMEOUT)
    tx_log = r.remote.folder / "lonvar-tx.csv"
    def logged():
        if not tx_log.exists():
            return None
        rows = list(csv.DictReader(tx_log.read_text().splitlines()))
        return rows or None
    rows = wait_until(logged, "the tune in the transmit log", DEFAULT_TIMEOUT)
    assert [(row["cause"], row["operator"], row["ended_by"]) for row in rows] == [("tune", "DL1ABC", "link-lost")], rows
    r.remote.wait_line("remote", lambda t: "changed: 1 operators (1 may only listen)" in t, after=mark)

    # Out: its key is refused, and it is told so, nothing more.
    refused_from = r.remote.mark()
    def refused():
        p = r.peer("DL1ABC")
        p.send_challenge()
        p.read_challenge()
        p.send_proof()
        return everything_until_closed(p.peer)
    # (A file of one operator answers at once with that key's proof, which this station
    # cannot check; then the refusal.)
    got = refused()
    assert got.endswith(link_auth.refusal(1)) and len(got) in (20, 40), got.hex(" ")
    r.remote.wait_line("log", "Link refused 127.0.0.1: did not prove the link key", after=refused_from)

    # Back in the file: let in again, without a restart (after its address's short shut-out).
    replace_secret(r.path, f"DL1ABC {r.keys['DL1ABC'].hex()}\nguest {r.keys['guest'].hex()} listen\n")
    r.remote.wait_line("remote", lambda t: "changed: 2 operators" in t, after=refused_from)

    def linked():
        try:
            return r.linked("DL1ABC")
        except AssertionError:
            return None
    back = wait_until(linked, "the operator let in again", DEFAULT_TIMEOUT)
    r.remote.wait_line("peer", "operator DL1ABC linked", after=refused_from)
    keyed_from = len(r.sim.received())
    back.send_packet(packet(KEY_CHAR, ord("E")))
    r.sim.wait_received(lambda b: b"E" in b[keyed_from:], "the E of the operator let in again")

    # A file that cannot be used keeps the list in force, and says so.
    mark = r.remote.mark()
    replace_secret(r.path, "DL1ABC\n")
    r.remote.wait_line("remote", lambda t: f"{r.path}:1: not NAME KEY" in t and "the 2 operators in force stay" in t,
                       after=mark)
    keyed_from = len(r.sim.received())
    back.send_packet(packet(KEY_CHAR, ord("T")))
    r.sim.wait_received(lambda b: b"T" in b[keyed_from:], "the operator still keys")
    assert r.remote.process.poll() is None


def control_point_holding(key: bytes, r: OperatorsRemote, station_factory, keyer_sims):
    """lonvar.exe as Client ControlPoint with `key` as its lonvar.key, Open pressed; its
    station and window."""
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    (cp.app_dir / "lonvar.key").write_text(link_auth.key_file_text(key))
    return cp, start_station(cp, CLIENT | CONTROL_POINT, r.port, cp_sim)


def test_lonvar_exe_whose_key_no_operator_holds_is_refused_and_says_so(operators_remote, station_factory,
                                                                        keyer_sims):
    r = operators_remote
    start = keyer_settled(r.sim)
    refused_from = r.remote.mark()
    cp, _ = control_point_holding(link_auth.new_key(), r, station_factory, keyer_sims)
    r.remote.wait_line("log", "Link refused 127.0.0.1: did not prove the link key", after=refused_from)
    cp.wait_text(TYPING_PANE, lambda text: "Link refused 127.0.0.1: the remote holds no operator with this"
                                           " station's key" in text)
    cp.wait_text(NETWORK_STATUS, "Connection Closed")
    assert keyed_since(r.sim, start) == b""
    assert not any(line.kind == "peer" and line.text.startswith("operator ") for line in r.remote.lines[refused_from:])


def test_lonvar_exe_with_an_operators_key_links_as_that_operator(operators_remote, station_factory, keyer_sims):
    r = operators_remote
    mark = r.remote.mark()
    cp, _ = control_point_holding(r.keys["DL1ABC"], r, station_factory, keyer_sims)
    r.remote.wait_line("peer", "operator DL1ABC linked", after=mark)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")


def test_lonvar_exe_of_a_listening_operator_is_told_its_keying_is_not_transmitted(operators_remote, station_factory,
                                                                                  keyer_sims):
    r = operators_remote
    start = keyer_settled(r.sim)
    mark = r.remote.mark()
    cp, hwnd = control_point_holding(r.keys["guest"], r, station_factory, keyer_sims)
    r.remote.wait_line("peer", "operator guest linked (may only listen)", after=mark)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    r.remote.wait_line("log", "Link: quick release agreed", after=mark)   # the announces have crossed
    cp.driver.click(hwnd, TUNE)
    cp.barrier(hwnd, OPEN_CLOSE)
    cp.wait_text(TYPING_PANE, lambda text: "Remote refused the keying: this station's operator may only listen"
                                           " there (1 keying packets not transmitted)" in text)
    r.remote.wait_line("peer", "operator guest may only listen: 1 keying packets dropped", after=mark)
    # Its opening (Pause, its settings) and its Tune: none of it on the remote keyer's line.
    assert keyed_since(r.sim, start) == b"", keyed_since(r.sim, start).hex(" ")


def start_remote_expecting_exit(tmp_path, keyer_sims, remote_factory, *arguments, name="remote"):
    port = free_port()
    remote = remote_factory(name)
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image("server", port))
    remote.start(*arguments, device=sim.pty)
    return remote, port


def test_without_any_key_it_warns_at_start_and_require_key_makes_that_an_error(tmp_path, keyer_sims,
                                                                              remote_factory):  # noqa: F811
    remote, port = start_remote_expecting_exit(tmp_path, keyer_sims, remote_factory, "--require-key")
    assert remote.wait_exit() == USAGE_EXIT
    assert "--require-key is given" in remote.stderr(), remote.stderr()
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()

    open_remote, _ = start_remote(remote_factory, keyer_sims, "server", free_port(), name="open-remote")
    open_remote.wait_line("remote", lambda t: t.startswith("WARNING: no link key") and
                          "anyone who reaches this station's port can key the transmitter" in t)


@pytest.mark.parametrize("which, mode, said", [
    ("key-file", 0o644, "lets others read it"),
    ("key-file", 0o660, "lets others than its owner change it"),
    ("operators", 0o604, "lets others read it"),
    ("operators", 0o620, "lets others than its owner change it"),
], ids=["key-world-readable", "key-group-writable", "operators-world-readable", "operators-group-writable"])
def test_a_key_file_others_may_read_or_change_is_refused_with_the_command_that_mends_it(
        tmp_path, keyer_sims, remote_factory, which, mode, said):  # noqa: F811
    path = tmp_path / which
    text = link_auth.key_file_text(link_auth.new_key())
    write_secret(path, text if which == "key-file" else f"DL1ABC {text}", mode)
    remote, _ = start_remote_expecting_exit(tmp_path, keyer_sims, remote_factory, f"--{which}", str(path))
    assert remote.wait_exit() == USAGE_EXIT
    err = remote.stderr()
    assert f"{path}: mode {mode:04o} {said}; run: chmod 600 {path} (or chmod 640 {path}" in err, err


def test_a_group_readable_key_file_is_taken_and_a_bad_operators_line_stops_the_start(tmp_path, keyer_sims,
                                                                                      remote_factory):  # noqa: F811
    key_file = tmp_path / "link.key"
    write_secret(key_file, link_auth.key_file_text(link_auth.new_key()), 0o640)
    remote, _ = start_remote(remote_factory, keyer_sims, "server", free_port(), "--key-file", str(key_file))
    remote.wait_line("remote", lambda t: t.startswith(f"link key {key_file}: only a station with the same key"))

    operators = tmp_path / "operators"
    write_secret(operators, f"# ok\nDL1ABC {'ab' * 32}\nguest {'cd' * 32} transmit\n")
    bad, _ = start_remote_expecting_exit(tmp_path, keyer_sims, remote_factory, "--operators", str(operators),
                                         name="bad-line")
    assert bad.wait_exit() == USAGE_EXIT
    assert f"{operators}:3: the right 'transmit' is neither key nor listen" in bad.stderr(), bad.stderr()
    both, _ = start_remote_expecting_exit(tmp_path, keyer_sims, remote_factory, "--operators", str(operators),
                                          "--key-file", str(key_file), name="both")
    assert both.wait_exit() == USAGE_EXIT
    assert "--operators and --key-file: only one of them" in both.stderr(), both.stderr()
