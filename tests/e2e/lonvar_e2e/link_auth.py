"""The keyed link's handshake and records, written from the wire format in
docs/link-extensions.md with Python's own hmac module: a test peer that holds the key (or a
wrong one) and speaks it byte by byte."""

import hashlib
import hmac
import os
import select
import struct
import time

CHALLENGE, PROOF = 8, 9
REFUSAL = 18
VERSION = 1
NONCE, TAG = 16, 16
KEY_ID = 4   # the nonce's last bytes name the sender's key


def new_key() -> bytes:
    return os.urandom(32)


def key_file_text(key: bytes) -> str:
    return key.hex() + "\n"


def write_key_file(path, text: str):
    """A key file as lonvar-remote takes it: readable and writable by its owner only."""
    path.write_text(text)
    path.chmod(0o600)


def _mac(key: bytes, *parts: bytes) -> bytes:
    return hmac.new(key, b"".join(parts), hashlib.sha256).digest()


def nonce_naming(key: bytes) -> bytes:
    """A fresh nonce whose last 4 bytes are the key identifier: the first 4 bytes of
    HMAC-SHA-256(key, "lonvar key id 1" || the nonce's first 12 bytes)."""
    random = os.urandom(NONCE - KEY_ID)
    return random + _mac(key, b"lonvar key id 1", random)[:KEY_ID]


def refusal(why: int, dropped: int = 0) -> bytes:
    """Kind 18: 1 no operator holds the key, 2 an operator who may only listen."""
    return bytes([0xA5, 36, REFUSAL, 0, why]) + struct.pack("<I", dropped) + bytes(11)


def challenge(nonce: bytes) -> bytes:
    return bytes([0xA5, 36, CHALLENGE, VERSION]) + nonce


def proof(key: bytes, role: str, client_nonce: bytes, server_nonce: bytes) -> bytes:
    """`role`: "client" or "server", whose proof it is."""
    label = f"lonvar link 1 {role} proof".encode()
    return bytes([0xA5, 36, PROOF, VERSION]) + _mac(key, label, client_nonce, server_nonce)[:TAG]


def direction_key(key: bytes, sender: str, client_nonce: bytes, server_nonce: bytes) -> bytes:
    """The key of the records `sender` ("client" or "server") sends."""
    label = b"lonvar link 1 client to server" if sender == "client" else b"lonvar link 1 server to client"
    return _mac(key, label, client_nonce, server_nonce)


def record(direction: bytes, sequence: int, packet: bytes) -> bytes:
    assert len(packet) == 20
    return packet + _mac(direction, struct.pack(">Q", sequence), packet)[:TAG]


def open_record(direction: bytes, sequence: int, data: bytes) -> bytes | None:
    """The packet of a 36-byte record, or None when its tag is wrong."""
    packet, tag = data[:20], data[20:36]
    return packet if hmac.compare_digest(record(direction, sequence, packet)[20:], tag) else None


class KeyedPeer:
    """A test ControlPoint that speaks the keyed link over a raw socket: its challenge, its
    proof, records; or any part of that wrongly, as a test asks."""

    def __init__(self, peer, key: bytes, names_key: bool = False):
        self.peer = peer            # a lonvar_e2e.peer.TestPeer
        self.key = key
        # As a Lonvar of this version, its nonce names its key; else all random, as before.
        self.nonce = nonce_naming(key) if names_key else os.urandom(NONCE)
        self.server_nonce = None
        self.sent = b""             # every byte it sent, for a replay
        self.sequence = 0
        self.receive_sequence = 0

    def send(self, data: bytes):
        self.sent += data
        self.peer.send(data)

    def send_challenge(self):
        self.send(challenge(self.nonce))

    def read_challenge(self) -> bytes:
        got = self.peer.packet()
        assert got[:4] == bytes([0xA5, 36, CHALLENGE, VERSION]), f"not a challenge: {got.hex(' ')}"
        self.server_nonce = got[4:20]
        return got

    def send_proof(self):
        self.send(proof(self.key, "client", self.nonce, self.server_nonce))

    def read_proof(self) -> bytes:
        got = self.peer.packet()
        expected = proof(self.key, "server", self.nonce, self.server_nonce)
        assert got == expected, f"the station's proof {got.hex(' ')}, expected {expected.hex(' ')}"
        return got

    def handshake(self):
        """The whole handshake, the station proved too."""
        self.send_challenge()
        self.read_challenge()
        self.send_proof()
        self.read_proof()

    def sealed(self, packet: bytes) -> bytes:
        out = record(direction_key(self.key, "client", self.nonce, self.server_nonce), self.sequence, packet)
        self.sequence += 1
        return out

    def send_packet(self, packet: bytes):
        self.send(self.sealed(packet))

    def read_bytes(self, size: int, timeout: float) -> bytes:
        deadline = time.monotonic() + timeout
        while len(self.peer._buffer) < size:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.peer.sock], [], [], left)[0]:
                raise AssertionError(f"not {size} bytes within {timeout:.0f} s")
            chunk = self.peer.sock.recv(4096)
            if not chunk:
                raise AssertionError("the station closed the connection")
            self.peer._buffer += chunk
        out, self.peer._buffer = self.peer._buffer[:size], self.peer._buffer[size:]
        return out

    def read_packet(self, timeout: float = 10.0) -> bytes:
        """The next record from the station, opened (its tag checked)."""
        data = self.read_bytes(36, timeout)
        opened = open_record(direction_key(self.key, "server", self.nonce, self.server_nonce),
                             self.receive_sequence, data)
        assert opened is not None, f"a record whose tag is wrong: {data.hex(' ')}"
        self.receive_sequence += 1
        return opened
