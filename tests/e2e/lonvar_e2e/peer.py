"""Two linked stations and an independent test peer that speaks the packet format.

A station here runs the real lonvar.exe (its own folder, prefix, display) with its own
keyer simulator on a pty as COM1. The test peer is plain Python: it connects to a
Server station or listens for a Client station on 127.0.0.1, sends any bytes (whole
packets, pieces, garbage) and reads the station's packets."""

import os
import select
import socket
import subprocess
import time
from pathlib import Path

from . import config
from .paths import REPO
from .wait import DEFAULT_TIMEOUT, wait_until

# Controls of the main window
ECHO_LINE = 4001
TYPING_PANE = 4003
M1, M2, M3, M4 = 4002, 4004, 4005, 4006
CLEAR, TUNE, PAUSE, OPEN_CLOSE = 4029, 4009, 4010, 4011
WPM_EDIT = 4012
BREAKIN_STATUS, BUSY_STATUS = 4071, 4072
NETWORK_STATUS, LOCAL_KEYER_STATUS = 4076, 4078
REMOTE_VERSION, HEARTBEAT, REMOTE_PADDLE = 4079, 4081, 4090

# NetFlags
CLIENT, SERVER = 0x01, 0x02
KEYER_OFF = 0x04
OVERRIDE = 0x10
LETTER_PADDLE = 0x20
CONVERSE, REMOTE_SIDE, CONTROL_POINT = 0x00, 0x40, 0x80

# Packet codes
HELLO, KEY_CHAR, TYPED_CHAR, LOAD_DEFAULTS, SPEED, PING = 33, 34, 35, 37, 38, 39
CLEAR_CODE, PAUSE_CODE, TUNE_CODE, BACKSPACE = 40, 41, 42, 43
VERSION, ECHO_CHAR, STATUS, PADDLE, PONG = 48, 49, 51, 52, 53


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def packet(code: int, value: int = 0, payload: bytes = b"", magic: int = 0xA5) -> bytes:
    assert len(payload) in (0, 15)
    return bytes([magic, code, value, 0]) + payload.ljust(15, b"\0") + b"\0"


def keyer_sim_exe() -> Path:
    if "LONVAR_KEYER_SIM" in os.environ:
        return Path(os.environ["LONVAR_KEYER_SIM"])
    return REPO / "build/native/tools/keyer-sim/keyer-sim"


class KeyerSim:
    """The keyer simulator on a pty: line commands in, one answer line each."""

    def __init__(self, folder: Path, *args):
        self._err = open(folder / "keyer-sim.log", "wb")
        self.process = subprocess.Popen([str(keyer_sim_exe()), *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self._err)
        self._buffer = b""
        line = self._line(30)
        assert line.startswith("PTY "), f"keyer-sim said {line!r}"
        self.pty = line[4:].strip()

    def _line(self, timeout) -> str:
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError("keyer-sim gave no answer")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise AssertionError(f"keyer-sim ended ({self.process.wait()})")
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode()

    def command(self, line: str) -> str:
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        return self._line(30)

    def received(self) -> bytes:
        """Every byte the keyer received from the program so far."""
        answer = self.command("log")
        assert answer.startswith("LOG"), answer
        return bytes.fromhex(answer[3:].replace(" ", ""))

    def wait_received(self, test, what, timeout=DEFAULT_TIMEOUT) -> bytes:
        seen = []

        def probe():
            seen[:] = [self.received()]
            return test(seen[0])
        wait_until(probe, f"the keyer to receive {what}", timeout)
        return seen[0]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._err.close()


def start_station(station, net_flags: int, port: int, sim: KeyerSim | None = None,
                  remote_pin_config: int = 6, keyer_defaults=config.FACTORY_KEYER_DEFAULTS,
                  messages=(b"",) * 6):
    """Write the station's config, map its keyer, start it and press Open."""
    if sim is None:
        net_flags |= KEYER_OFF
    else:
        station.map_com_port(1, sim.pty)
    station.write_config(config.image(net_flags=net_flags, host=b"127.0.0.1", tcp_port=port,
                                      remote_pin_config=remote_pin_config,
                                      keyer_defaults=keyer_defaults, messages=messages))
    hwnd = station.start_and_wait()
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(OPEN_CLOSE, "Close")
    return hwnd


class TestPeer:
    """A station of our own in Python: raw bytes out, packets in."""

    __test__ = False  # not a test class, whatever its name

    def __init__(self, sock: socket.socket):
        self.sock = sock
        self._buffer = b""

    @classmethod
    def connect(cls, port: int, timeout=DEFAULT_TIMEOUT) -> "TestPeer":
        """Connect to a Server station, retrying while it is not yet listening."""
        def attempt():
            s = socket.socket()
            try:
                s.connect(("127.0.0.1", port))
                return s
            except OSError:
                s.close()
                return None
        return cls(wait_until(attempt, f"a Server listening on port {port}", timeout))

    def send(self, data: bytes):
        self.sock.sendall(data)

    def send_packet(self, code: int, value: int = 0, payload: bytes = b""):
        self.send(packet(code, value, payload))

    def packet(self, timeout=DEFAULT_TIMEOUT) -> bytes:
        """The next 20-byte packet from the station."""
        deadline = time.monotonic() + timeout
        while len(self._buffer) < 20:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise AssertionError(f"no packet within {timeout:.0f} s")
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the station closed the connection")
            self._buffer += chunk
        out, self._buffer = self._buffer[:20], self._buffer[20:]
        return out

    def wait_packet(self, code: int, value=None, timeout=DEFAULT_TIMEOUT) -> bytes:
        """Read packets until one with this code (and value) comes; return it."""
        deadline = time.monotonic() + timeout
        while True:
            p = self.packet(max(0.1, deadline - time.monotonic()))
            if p[1] == code and (value is None or p[2] == value):
                return p

    def closed_by_station(self, timeout=DEFAULT_TIMEOUT) -> bool:
        """True once the station has closed this connection (reads and drops any data)."""
        def probe():
            if not select.select([self.sock], [], [], 0.2)[0]:
                return False
            try:
                return self.sock.recv(4096) == b""
            except ConnectionResetError:
                return True
        return wait_until(probe, "the station to close the connection", timeout)

    def close(self):
        self.sock.close()
