"""The keyer simulator as a test's COM1: start `keyer-sim` on a pty behind a link in the
test's folder, map the prefix's COM port to that link, talk to it with its line commands
and read what the program sent it."""

import os
import select
import subprocess
import time
from pathlib import Path

import pytest

from . import prefix as wineprefix
from .paths import REPO
from .wait import wait_until

# Resource ids the keyer tests read and press.
ECHO_LINE = 4001
M_BUTTONS = (4002, 4004, 4005, 4006)
TYPING_PANE = 4003
OPEN_CLOSE = 4011
BREAKIN_STATUS = 4071
BUSY_STATUS = 4072
LOCAL_KEYER_STATUS = 4078

CONNECT_LOG = "---Begin Connect Log----------------"


def keyer_sim_exe() -> Path:
    return Path(os.environ.get("LONVAR_KEYER_SIM", REPO / "build/native/tools/keyer-sim/keyer-sim"))


def hex_bytes(text: str) -> bytes:
    return bytes(int(word, 16) for word in text.split())


class KeyerSim:
    """One running simulator. `link` is the path COM1 points at; a later simulator with the
    same link replaces this one behind the same COM port."""

    def __init__(self, folder: Path, *options: str, link: Path | None = None):
        exe = keyer_sim_exe()
        if not exe.exists():
            pytest.fail(f"not built: {exe} (cmake --build build/native)", pytrace=False)
        self.link = link or folder / "com1"
        self.log_path = folder / f"keyer-{time.monotonic_ns()}.log"
        self._stderr = open(folder / "keyer-sim.err", "ab")
        self.process = subprocess.Popen(
            [str(exe), "--fast", "--link", str(self.link), "--log", str(self.log_path), *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr)
        first = self._read_line(30.0, "the PTY line")
        assert first.startswith("PTY "), f"keyer-sim said {first!r}"
        self.pty = first[4:]

    def _read_line(self, timeout: float, what: str) -> str:
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError(f"keyer-sim gave no {what} within {timeout:.0f} s")
            chunk = os.read(self.process.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError(f"keyer-sim ended before {what}")
            line += chunk
        return line.decode().rstrip("\n")

    def command(self, line: str) -> str:
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        reply = self._read_line(30.0, f"reply to {line!r}")
        assert not reply.startswith("ERR"), f"keyer-sim: {line!r} -> {reply}"
        return reply

    def received(self) -> bytes:
        """Every byte the program has sent the keyer so far."""
        reply = self.command("log")
        return hex_bytes(reply[3:])

    def state(self) -> dict:
        reply = self.command("state")
        return dict(pair.split("=", 1) for pair in reply.split()[1:])

    def wait_received(self, test, what: str, timeout=45.0) -> bytes:
        """Wait until the bytes received pass `test` (a predicate, or bytes they end with)."""
        probe = test if callable(test) else (lambda got: got.endswith(test))
        seen = [b""]

        def look():
            seen[0] = self.received()
            return probe(seen[0])
        try:
            wait_until(look, what, timeout)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the keyer received: {seen[0].hex(' ')}") from None
        return seen[0]

    def wait_port(self, state: str, timeout=45.0):
        wait_until(lambda: self.state()["port"] == state, f"the program to have the port {state}", timeout)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self._stderr.close()


@pytest.fixture
def keyer_factory(tmp_path):
    """Makes simulators; ends them after the stations (request it before `station`), so
    the program lets go of the port first."""
    made = []

    def make(*options: str, link: Path | None = None) -> KeyerSim:
        made.append(KeyerSim(tmp_path, *options, link=link))
        return made[-1]

    yield make
    for sim in made:
        sim.stop()


def attach_keyer(station, sim: KeyerSim, port: int = 1):
    """Make COM<port> of the station's prefix the simulator's pty (through its link)."""
    wineprefix.map_com_port(station.prefix, port, str(sim.link))
    wineprefix.stop_wineserver(station.prefix)


def press_open(station) -> int:
    main = station.main_window()
    station.driver.click(main, OPEN_CLOSE)
    return main

