"""Two linked stations and an independent test peer that speaks the packet format.

A station here runs the real lonvar.exe (its own folder, prefix, display) with its own
keyer simulator on a pty as COM1. The test peer is plain Python: it connects to a
Server station or listens for a Client station on 127.0.0.1, sends any bytes (whole
packets, pieces, garbage) and reads the station's packets."""

import select
import socket
import time

from . import config, ids
from .console import enter_speed
from .keyer import KeyerSim, keyer_sim_exe  # noqa: F401 (the one simulator wrapper, named here too)
from .keyer import CLEAR_PTT_OFF, KEY_DOWN, KEY_UP, KEYER_BACKSPACE, PAUSE_OFF, PAUSE_ON, speed
from .wait import DEFAULT_TIMEOUT, wait_until

# Controls of the main window
ECHO_LINE = ids.IDC_ECHO_LINE
TYPING_PANE = ids.IDC_TYPING_PANE
M1, M2, M3, M4 = ids.IDC_M1, ids.IDC_M2, ids.IDC_M3, ids.IDC_M4
CLEAR, TUNE, PAUSE, OPEN_CLOSE = ids.IDC_CLEAR, ids.IDC_TUNE, ids.IDC_PAUSE, ids.IDC_OPEN_CLOSE
WPM_EDIT = ids.IDC_WPM_EDIT
BREAKIN_STATUS, BUSY_STATUS = ids.IDC_BREAKIN_STATUS, ids.IDC_BUSY_STATUS
NETWORK_STATUS, LOCAL_KEYER_STATUS = ids.IDC_NETWORK_STATUS, ids.IDC_LOCAL_KEYER_STATUS
REMOTE_VERSION, HEARTBEAT, REMOTE_PADDLE = ids.IDC_REMOTE_VERSION, ids.IDC_HEARTBEAT, ids.IDC_REMOTE_PADDLE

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


def start_server_with_keyer(station_factory, keyer_sims: list, role: int, name="server"):
    """A Server station of `role` on a free port with its (fast) keyer online and listening;
    returns the station, its keyer and the port."""
    station = station_factory(name)
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    start_station(station, SERVER | OVERRIDE | role, port, sim)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    return station, sim, port


class TestPeer:
    """A station of our own in Python: raw bytes out, packets in."""

    __test__ = False  # not a test class, whatever its name

    # Seconds a send may wait for the station to take the bytes.
    SEND_TIMEOUT = DEFAULT_TIMEOUT

    def __init__(self, sock: socket.socket):
        self.sock = sock
        # Reads wait in select with their own deadlines; this bounds the sends.
        self.sock.settimeout(self.SEND_TIMEOUT)
        self._buffer = b""

    @classmethod
    def connect(cls, port: int, timeout=DEFAULT_TIMEOUT) -> "TestPeer":
        """Connect to a Server station, retrying while it is not yet listening."""
        def attempt():
            s = socket.socket()
            s.settimeout(5.0)
            try:
                s.connect(("127.0.0.1", port))
                return s
            except OSError:
                s.close()
                return None
        return cls(wait_until(attempt, f"a Server listening on port {port}", timeout))

    def send(self, data: bytes):
        try:
            self.sock.sendall(data)
        except TimeoutError:
            raise AssertionError(f"the station took not all of {len(data)} bytes within "
                                 f"{self.SEND_TIMEOUT:.0f} s") from None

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
        seen = []
        while True:
            try:
                p = self.packet(max(0.1, deadline - time.monotonic()))
            except AssertionError as failure:
                wanted = f"code {code}" + ("" if value is None else f" value {value}")
                got = ", ".join(f"{c}/{v}" for c, v in seen[-20:]) or "none"
                raise AssertionError(f"waiting {timeout:.0f} s for a packet of {wanted}: {failure}; "
                                     f"packets seen (code/value): {got}") from None
            if p[1] == code and (value is None or p[2] == value):
                return p
            seen.append((p[1], p[2]))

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


SPEED_ARROWS = ids.IDC_SPEED_ARROWS


def operate_the_controls(cp, hwnd, reaches_remote):
    """A linked ControlPoint's operator works every control once: Tune and Pause on and off,
    a speed typed into the WPM edit (24), both speed arrows (up to the maximum 25, down to
    24), Backspace with nothing queued, and Clear. `reaches_remote(wire)` waits until each
    one's bytes have reached the remote keyer."""
    for button, on, off in ((TUNE, KEY_DOWN, KEY_UP), (PAUSE, PAUSE_ON, PAUSE_OFF)):
        cp.driver.click(hwnd, button)
        reaches_remote(on)
        cp.driver.click(hwnd, button)
        reaches_remote(off)

    enter_speed(cp, hwnd, "24")
    reaches_remote(speed(24))
    cp.driver.click(hwnd, SPEED_ARROWS, at=(500, 150))   # up arrow: 25, the maximum
    reaches_remote(speed(25))
    cp.driver.click(hwnd, SPEED_ARROWS, at=(500, 850))   # down arrow
    reaches_remote(speed(24))
    cp.wait_text(WPM_EDIT, "24")
    cp.driver.key(hwnd, "BACK")               # nothing queued there: the keyer is asked
    reaches_remote(KEYER_BACKSPACE)
    cp.driver.click(hwnd, CLEAR)
    reaches_remote(CLEAR_PTT_OFF)
