"""The keyed link's handshake and records, written from the wire format in
docs/link-extensions.md with Python's own hmac module: a test peer that holds the key (or a
wrong one) and speaks it byte by byte."""

import hashlib
import hmac
import os
import struct

CHALLENGE, PROOF = 8, 9
VERSION = 1
NONCE, TAG = 16, 16


def new_key() -> bytes:
    return os.urandom(32)


def key_file_text(key: bytes) -> str:
    return key.hex() + "\n"


def _mac(key: bytes, *parts: bytes) -> bytes:
    return hmac.new(key, b"".join(parts), hashlib.sha256).digest()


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
