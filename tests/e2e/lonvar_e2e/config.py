"""The config file's layout, to build test files and check the ones the program writes."""

import struct

SIZE = 1832
SIGNATURE = 163

# Offsets of the fields in the file.
COM_PORT = 4
OPEN_AT_STARTUP = 8
REMOTE_PIN_CONFIG = 12
KEYER_DEFAULTS = 16
SPEED_WPM = 17
SIDETONE = 18
PAD = 31
NET_FLAGS = 32
HOST = 36
TCP_PORT = 292
MESSAGES = 296

NET_LOCAL_KEYER_OFF = 0x04
NET_LETTER_PADDLE = 0x20
NET_MODE_MASK = 0x03

FACTORY_KEYER_DEFAULTS = bytes([0, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 0])


def image(*, signature=SIGNATURE, com_port=1, open_at_startup=0, remote_pin_config=6,
          keyer_defaults=FACTORY_KEYER_DEFAULTS, pad=0, net_flags=0, host=b"", tcp_port=3890,
          messages=(b"",) * 6) -> bytes:
    """A whole config file, field by field; with no arguments, the factory defaults."""
    assert len(keyer_defaults) == 15 and len(messages) == 6
    data = struct.pack("<IIII", signature, com_port, open_at_startup, remote_pin_config)
    data += bytes(keyer_defaults) + bytes([pad])
    data += struct.pack("<I", net_flags) + host.ljust(256, b"\0")
    data += struct.pack("<I", tcp_port) + b"".join(m.ljust(256, b"\0") for m in messages)
    assert len(data) == SIZE
    return data


def after_defaults(loaded: bytes) -> bytes:
    """What a record that was loaded from `loaded` holds after the defaults are applied.

    The record starts zero-filled and the file fills its front. The defaults then set every
    field, except that the pad byte keeps what it held and each text is made empty by its
    first byte alone: the rest of a message field keeps the loaded bytes. For the host,
    only its first byte is given (see HOST_TAIL)."""
    record = bytearray(loaded[:SIZE].ljust(SIZE, b"\0"))
    defaults = image()
    for start, end in ((0, PAD), (NET_FLAGS, HOST + 1), (TCP_PORT, MESSAGES)):
        record[start:end] = defaults[start:end]
    for n in range(6):
        record[MESSAGES + 256 * n] = 0
    return bytes(record)


# Bytes 1 to 255 of the host field after the defaults: an empty host needs only its first
# byte zero, so these bytes are not compared.
HOST_TAIL = slice(HOST + 1, HOST + 256)


def without_host_tail(data: bytes) -> bytes:
    return data[:HOST_TAIL.start] + data[HOST_TAIL.stop:]


def with_byte(data: bytes, offset: int, value: int) -> bytes:
    return data[:offset] + bytes([value]) + data[offset + 1:]


def hexdiff(actual: bytes, expected: bytes, limit=16) -> str:
    """A short account of where two images differ, for assertion messages."""
    lines = [f"sizes {len(actual)} and {len(expected)}"] if len(actual) != len(expected) else []
    diffs = [i for i in range(min(len(actual), len(expected))) if actual[i] != expected[i]]
    lines += [f"offset {i}: {actual[i]:02X} instead of {expected[i]:02X}" for i in diffs[:limit]]
    if len(diffs) > limit:
        lines.append(f"... {len(diffs) - limit} more")
    return "; ".join(lines) or "identical"
