"""The keyed link against a keyed lonvar-remote Server: every peer that cannot prove the key
(one that speaks only the ordinary packets, a wrong key, a replayed handshake, a forged
packet after a good handshake, one that never finishes) is closed before anything it sent
takes effect, puts not one byte on the keyer's line, is logged, and leaves the link free
for the station that holds the key. Also: --new-key, an unusable key file, and
lonvar.exe's own key file."""

import os
import socket
import stat
import subprocess

import pytest

from lonvar_e2e import config, link_auth
from lonvar_e2e.keyer import EXTENDED_SET, LOAD_FRAME_END, LOAD_FRAME_START, KeyerSim
from lonvar_e2e.link_auth import KeyedPeer
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, HELLO, KEY_CHAR, NETWORK_STATUS, OPEN_CLOSE, TUNE, TUNE_CODE,
                             TYPING_PANE,
                             TestPeer, free_port, packet, start_station)
from lonvar_e2e.remote import USAGE_EXIT, config_image, remote_exe, remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.wait import DEFAULT_TIMEOUT, wait_until

from test_remote_allow import everything_until_closed

TUNE_ON = packet(TUNE_CODE, 1)


class KeyedRemote:
    def __init__(self, remote, sim, port, key):
        self.remote, self.sim, self.port, self.key = remote, sim, port, key

    def peer(self, key=None) -> KeyedPeer:
        return KeyedPeer(TestPeer.connect(self.port), key or self.key)

    def keyer_settled(self) -> int:
        """Where the keyer's log stands once the start-up has written all it writes: the
        remote's block with the pot request 07 15, then the command set's two bytes."""
        def settled(b):
            return b.find(LOAD_FRAME_END) >= 0 and len(b) >= b.find(LOAD_FRAME_END) + len(LOAD_FRAME_END + EXTENDED_SET)
        log = self.sim.wait_received(settled, "the start-up's block and command set")
        self.block_load = log[log.find(LOAD_FRAME_START):log.find(LOAD_FRAME_END) + len(LOAD_FRAME_END)]
        return log.find(LOAD_FRAME_END) + len(LOAD_FRAME_END + EXTENDED_SET)


@pytest.fixture
def keyed_remote(tmp_path, keyer_sims, remote_factory):  # noqa: F811 (fixture)
    key = link_auth.new_key()
    key_file = tmp_path / "link.key"
    link_auth.write_key_file(key_file, link_auth.key_file_text(key))
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, "--key-file", str(key_file))
    return KeyedRemote(remote, sim, port, key)


def closed_without_an_answer(p: KeyedPeer, told=True):
    """After a refusal the station sends nothing more than the refusal (kind 18, the key
    refused) where the peer sent something it refused: no version for a hello, no
    announce. (It reads the station's challenge, and its proof where the peer sent a
    challenge, before the refused bytes: a close with unread bytes may reset the
    connection, and a reset drops what had not been read yet.)"""
    assert everything_until_closed(p.peer) == (link_auth.refusal(1) if told else b"")


def station_challenge(p: KeyedPeer):
    got = p.read_bytes(20, DEFAULT_TIMEOUT)
    assert got[:4] == bytes([0xA5, 36, 8, 1]), got.hex(" ")
    return got


def ordinary_packets_only(r: KeyedRemote):
    p = r.peer()
    station_challenge(p)
    p.send(packet(HELLO) + TUNE_ON)
    closed_without_an_answer(p)
    return 0


def wrong_key(r: KeyedRemote):
    p = r.peer(key=os.urandom(32))
    p.server_nonce = station_challenge(p)[4:20]
    p.send_challenge()
    got = p.read_bytes(20, DEFAULT_TIMEOUT)   # the station's proof, which this peer cannot check
    assert got[:4] == bytes([0xA5, 36, 9, 1]), got.hex(" ")
    p.send_proof()
    p.send(p.sealed(TUNE_ON))
    closed_without_an_answer(p)
    return 0


def replayed_handshake(r: KeyedRemote):
    # A whole good handshake and a packet, seen on the path; the station that made it leaves.
    recorded = r.peer()
    mark = r.remote.mark()
    recorded.handshake()
    r.remote.wait_line("peer", "Connected to Client.", after=mark)   # it took the proof
    challenge, proof = recorded.sent[:20], recorded.sent[20:40]
    packet_record = recorded.sealed(packet(KEY_CHAR, ord("X")))
    recorded.peer.sock.close()
    r.remote.wait_line("peer", "Connection Closed", after=mark)
    # The same bytes on a new connection: the station's nonce is new, so the proof fails.
    p = r.peer()
    station_challenge(p)
    p.send(challenge)
    assert p.read_bytes(20, DEFAULT_TIMEOUT)[:4] == bytes([0xA5, 36, 9, 1])
    p.send(proof + packet_record)
    closed_without_an_answer(p)
    return 1   # the recorded station's own connection


def forged_after_handshake(r: KeyedRemote):
    p = r.peer()
    p.handshake()
    assert p.read_packet()[1:3] == bytes([36, 1])   # the station's announce, in its record
    # What a third party splicing into the stream can send: a packet without a valid tag.
    p.send(TUNE_ON + os.urandom(16))
    assert everything_until_closed(p.peer) == b""
    return 1   # the station whose stream it was


def never_finishes(r: KeyedRemote):
    p = r.peer()
    station_challenge(p)
    p.send(link_auth.challenge(p.nonce)[:10])   # half a challenge, then nothing
    closed_without_an_answer(p, told=False)
    return 0


@pytest.mark.parametrize("attempt, why", [
    (ordinary_packets_only, "did not prove the link key"),
    (wrong_key, "did not prove the link key"),
    (replayed_handshake, "did not prove the link key"),
    (forged_after_handshake, "a packet failed its authentication"),
    (never_finishes, "did not prove the link key in time"),
], ids=lambda v: v.__name__ if callable(v) else "")
def test_a_peer_that_cannot_prove_the_key_is_closed_with_nothing_keyed_and_the_link_stays_free(keyed_remote,
                                                                                                 attempt, why):
    r = keyed_remote
    start = r.keyer_settled()
    refused_from = r.remote.mark()
    # How many connections of the station with the key the case made: each had the
    # RemoteSide load its own block, as on every accept.
    proved = attempt(r)
    r.remote.wait_line("log", f"Link refused 127.0.0.1: {why}", after=refused_from)

    # The link is free for the station with the key (after the short shut-out of the
    # address that failed): it is let in, and its E is the first thing keyed.
    def linked():
        p = r.peer()
        try:
            p.handshake()
        except AssertionError:
            p.peer.sock.close()
            return None
        return p
    good = wait_until(linked, "a handshake of the station with the key", DEFAULT_TIMEOUT)
    r.remote.wait_line("peer", "Connected to Client.", after=refused_from)
    good.send_packet(packet(KEY_CHAR, ord("E")))
    log = r.sim.wait_received(lambda b: b.endswith(b"E"), "the E keyed by the station with the key")
    after = log[start:]
    # Since the start-up: the block loads of the proved connections and the E, nothing else.
    assert after == r.block_load * (proved + 1) + b"E", after.hex(" ")
    assert r.sim.state()["tune"] == "0"
    assert r.remote.process.poll() is None


def test_after_the_handshake_the_station_answers_in_records_whose_tags_check(keyed_remote):
    r = keyed_remote
    p = r.peer()
    p.handshake()
    p.send_packet(packet(HELLO))
    # The station's answers come as records whose tags check: its announce with the keyed
    # flag (bit 2), and the version of its keyer for the hello.
    seen = [p.read_packet() for _ in range(2)]
    codes = {bytes(x[1:3]) for x in seen}
    assert bytes([36, 1]) in codes and bytes([48, 23]) in codes, [x.hex(" ") for x in seen]
    announce = next(x for x in seen if x[1] == 36)
    assert announce[5] & 0x04, announce.hex(" ")


def test_new_key_writes_a_key_only_its_owner_reads_and_never_over_a_file(tmp_path):
    path = tmp_path / "fresh.key"
    done = subprocess.run([str(remote_exe()), "--new-key", str(path)], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    text = path.read_text()
    assert len(text.strip()) == 64 and int(text, 16) >= 0
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    assert text.strip() not in done.stdout + done.stderr   # nothing secret printed
    assert str(path) in done.stdout
    again = subprocess.run([str(remote_exe()), "--new-key", str(path)], capture_output=True, text=True, timeout=30)
    assert again.returncode == USAGE_EXIT and str(path) in again.stderr
    assert path.read_text() == text


@pytest.mark.parametrize("content, reason", [
    ("0123\n", "it holds no link key"),
    (None, "Permission denied"),
], ids=["not-a-key", "unreadable"])
def test_an_unusable_key_file_is_a_start_up_error_naming_it_and_nothing_listens(tmp_path, keyer_sims,
                                                                                 remote_factory, content, reason):
    if content is None and os.geteuid() == 0:
        key_file = tmp_path / "folder.key"       # root reads every file: a folder is none
        key_file.mkdir()
        reason = "not a regular file"
    else:
        key_file = tmp_path / "link.key"
        link_auth.write_key_file(key_file, content or "00" * 32)
        if content is None:
            key_file.chmod(0)
    port = free_port()
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image("server", port))
    remote.start("--key-file", str(key_file), device=sim.pty)
    assert remote.wait_exit() == USAGE_EXIT
    err = remote.stderr()
    assert f"link key file {key_file}: {reason}" in err, err
    with pytest.raises(ConnectionRefusedError):   # it ended without listening
        socket.create_connection(("127.0.0.1", port), timeout=5).close()


def test_lonvar_exe_with_a_key_links_only_with_the_same_key(tmp_path, keyed_remote, station_factory, keyer_sims):
    """lonvar.exe with a different key than the remote's: the remote refuses it (and it the
    remote), nothing keyed; its typing pane said at start-up that it holds a key."""
    r = keyed_remote
    start = r.keyer_settled()
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    cp_key = os.urandom(32)
    (cp.app_dir / "lonvar.key").write_text(link_auth.key_file_text(cp_key))
    refused_from = r.remote.mark()
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, r.port, cp_sim)
    cp.wait_text(TYPING_PANE, lambda text: "Link key loaded" in text)
    r.remote.wait_line("log", "Link refused 127.0.0.1: did not prove the link key", after=refused_from)
    cp.wait_text(TYPING_PANE, lambda text: "Link refused 127.0.0.1: did not prove the link key" in text)
    cp.wait_text(NETWORK_STATUS, "Connection Closed")
    cp.driver.click(hwnd, TUNE)
    cp.barrier(hwnd, OPEN_CLOSE)
    assert len(r.sim.received()) == start
    # The key is nowhere but in its file: not in the config file, the window, the logs.
    shown = cp.text(TYPING_PANE) + "\n".join(str(line) for line in r.remote.lines) + r.remote.stderr()
    for secret in (r.key, cp_key):
        assert secret not in cp.read_config() and secret.hex() not in shown.lower()


def test_lonvar_exe_with_an_unusable_key_file_says_so_and_keeps_the_link_closed(station_factory, keyer_sims):
    cp = station_factory("control-point")
    sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(sim)
    (cp.app_dir / "lonvar.key").write_text("this is not a key\n")
    cp.map_com_port(1, sim.pty)
    cp.write_config(config.image(net_flags=CLIENT | CONTROL_POINT, host=b"127.0.0.1", tcp_port=free_port()))
    hwnd = cp.start_and_wait()
    said = "lonvar.key: it holds no link key (32 to 128 hexadecimal digits on one line)"
    cp.wait_text(TYPING_PANE, lambda text: "Error: link key file " in text and said + ". The link stays closed." in text)
    cp.driver.click(hwnd, OPEN_CLOSE)
    cp.wait_text(TYPING_PANE, lambda text: "No link: link key file " in text and said in text.split("No link:")[-1])
    assert cp.text(NETWORK_STATUS) in ("No Network Connection", "Network Connection Closed"), cp.text(NETWORK_STATUS)
    assert (cp.app_dir / "lonvar.key").read_text() == "this is not a key\n"   # left as it was


def test_a_keyed_client_refuses_a_server_with_another_key_and_tries_again_later(tmp_path, keyer_sims,
                                                                                 remote_factory):  # noqa: F811
    key_file = tmp_path / "link.key"
    link_auth.write_key_file(key_file, link_auth.key_file_text(link_auth.new_key()))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(2)
    listener.settimeout(DEFAULT_TIMEOUT)
    port = listener.getsockname()[1]
    remote, sim = start_remote(remote_factory, keyer_sims, "client", port, "--key-file", str(key_file))
    start = KeyedRemote(remote, sim, port, None).keyer_settled()
    for attempt in range(2):
        connection, _ = listener.accept()
        mark = remote.mark()
        impostor = KeyedPeer(TestPeer(connection), os.urandom(32))
        theirs = impostor.peer.packet()                      # the Client's challenge comes first
        assert theirs[:4] == bytes([0xA5, 36, 8, 1]), theirs.hex(" ")
        impostor.server_nonce, impostor.nonce = impostor.nonce, theirs[4:20]
        impostor.send(link_auth.challenge(impostor.server_nonce))
        impostor.send(link_auth.proof(impostor.key, "server", impostor.nonce, impostor.server_nonce))
        rest = everything_until_closed(impostor.peer)
        assert len(rest) == 20 and rest[:4] == bytes([0xA5, 36, 9, 1]), rest.hex(" ")   # its proof, nothing else
        if attempt == 0:   # later refusals within the log's window are counted, not logged
            remote.wait_line("log", "Link refused 127.0.0.1: did not prove the link key", after=mark)
        remote.wait_line("log", f"Link down: next attempt in {2 ** attempt} s", after=mark)
    listener.close()
    assert len(sim.received()) == start, sim.received()[start:].hex(" ")
