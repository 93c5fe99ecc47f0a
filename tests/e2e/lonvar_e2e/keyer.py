"""The keyer simulator as a station's COM port: `keyer-sim` on a pty behind a link in the
test's folder, talked to with its line commands; what the program sent it is read from its
log. The one wrapper of the simulator for every test."""

import itertools
import os
import subprocess
import time
from pathlib import Path

import pytest

from . import ids
from . import keyer_words as kw
from .lines import LineChannel, end_process
from .paths import REPO
from .wait import DEFAULT_TIMEOUT, wait_until

# Controls the keyer tests read and press.
ECHO_LINE = ids.IDC_ECHO_LINE
M_BUTTONS = (ids.IDC_M1, ids.IDC_M2, ids.IDC_M3, ids.IDC_M4)
TYPING_PANE = ids.IDC_TYPING_PANE
OPEN_CLOSE = ids.IDC_OPEN_CLOSE
BREAKIN_STATUS = ids.IDC_BREAKIN_STATUS
BUSY_STATUS = ids.IDC_BUSY_STATUS
LOCAL_KEYER_STATUS = ids.IDC_LOCAL_KEYER_STATUS

CONNECT_LOG = "---Begin Connect Log----------------"

# The keyer's wire bytes that many tests look for, named once, in the keyer's words
# (keyer_words, read from the program's own header).
# What the program writes to open a keyer: three resets, the echo test, host open.
HANDSHAKE = bytes([kw.cmd_reset] * kw.reset_writes) + kw.echo_test_bytes + kw.host_open_bytes
# The keyer let go of: tune off, pause off, paddle state 0, clear, PTT off.
RELEASE = kw.release_sequence
# What a keyer is told when the program lets go of it: legacy command set, then host close.
CLOSE = kw.legacy_set_bytes + kw.host_close_bytes
LEGACY_SET, EXTENDED_SET = kw.legacy_set_bytes, kw.extended_set_bytes
KEY_DOWN, KEY_UP = bytes([kw.cmd_tune, kw.switch_on]), kw.tune_off_bytes
PAUSE_ON, PAUSE_OFF = bytes([kw.cmd_pause, kw.switch_on]), kw.pause_off_bytes
LEFT_CONTACT, RIGHT_CONTACT = bytes([kw.cmd_paddle, kw.paddle_left]), bytes([kw.cmd_paddle, kw.paddle_right])
PADDLE_RELEASED = kw.paddle_off_bytes
PTT_ON, PTT_OFF = kw.ptt_on_bytes, kw.ptt_off_bytes
KEYER_CLEAR, CLEAR_PTT_OFF = kw.clear_bytes, kw.clear_ptt_off_bytes
KEYER_BACKSPACE = bytes([kw.cmd_backspace])
POT_REQUEST = bytes([kw.cmd_pot_request])
# The load-defaults frame: its first byte, the settings block, and the two that end it.
LOAD_FRAME_START, LOAD_FRAME_END = bytes([kw.cmd_load_defaults]), kw.load_frame_tail


def load_frame(block: bytes) -> bytes:
    """The load-defaults frame that carries this 15-byte settings block."""
    assert len(block) == kw.load_frame_block_length, block.hex(" ")
    return LOAD_FRAME_START + bytes(block) + LOAD_FRAME_END


def speed(wpm: int) -> bytes:
    return bytes([kw.cmd_speed, wpm])


def pins(value: int) -> bytes:
    return bytes([kw.cmd_pin_config, value])


def paddle(contacts: int) -> bytes:
    return bytes([kw.cmd_paddle, contacts])


# Seconds for one answer of the simulator: it answers at once, so this is only the bound
# of a loaded machine.
ANSWER_TIMEOUT = 30.0

_numbers = itertools.count(1)


def keyer_sim_exe() -> Path:
    return Path(os.environ.get("LONVAR_KEYER_SIM", REPO / "build/native/tools/keyer-sim/keyer-sim"))


def hex_bytes(text: str) -> bytes:
    return bytes(int(word, 16) for word in text.split())


class KeyerSim:
    """One running simulator. Its pty is reached through `link`, a symbolic link in the
    test's folder, so a later simulator made with the same link replaces this one behind the
    same COM port. Options are keyer-sim's own ("--fast", "--version", "19", "--pot",
    "20"...); without "--fast" it keys at the real Morse speed."""

    def __init__(self, folder: Path, *options: str, link: Path | None = None):
        exe = keyer_sim_exe()
        if not exe.exists():
            pytest.fail(f"not built: {exe} (cmake --build build/native)", pytrace=False)
        number = next(_numbers)
        self.link = link or folder / f"keyer-{number}.com"
        self.log_path = folder / f"keyer-{number}-{time.monotonic_ns()}.log"
        self._stderr = open(folder / f"keyer-{number}.err", "ab")
        self.process = subprocess.Popen(
            [str(exe), "--link", str(self.link), "--log", str(self.log_path), *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr)
        self._channel = LineChannel(self.process, f"keyer-sim {number}", AssertionError)
        try:
            first = self._channel.read_line(ANSWER_TIMEOUT, "PTY line")
            assert first.startswith("PTY "), f"keyer-sim said {first!r}"
        except BaseException:
            self.stop()
            raise
        self.pty = first[4:].strip()

    def command(self, line: str) -> str:
        """Send one command line and return its answer; an ERR answer fails the test."""
        self._channel.send(line, ANSWER_TIMEOUT, f"command {line!r}")
        reply = self._channel.read_line(ANSWER_TIMEOUT, f"answer to {line!r}")
        assert not reply.startswith("ERR"), f"keyer-sim: {line!r} -> {reply}"
        return reply

    def received(self) -> bytes:
        """Every byte the program has sent the keyer so far (since the last `log clear`)."""
        reply = self.command("log")
        assert reply.startswith("LOG"), f"keyer-sim: log -> {reply}"
        return hex_bytes(reply[3:])

    def state(self) -> dict:
        reply = self.command("state")
        assert reply.startswith("STATE"), f"keyer-sim: state -> {reply}"
        return dict(pair.split("=", 1) for pair in reply.split()[1:])

    def wait_received(self, test, what: str, timeout=DEFAULT_TIMEOUT) -> bytes:
        """Wait until the bytes received pass `test` (a predicate, or bytes they end with)."""
        probe = test if callable(test) else (lambda got: got.endswith(test))
        seen = [b""]

        def look():
            seen[0] = self.received()
            return probe(seen[0])
        try:
            wait_until(look, f"the keyer to receive {what}", timeout)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the keyer received: {seen[0].hex(' ')}") from None
        return seen[0]

    def wait_port(self, state: str, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.state()["port"] == state, f"the program to have the port {state}", timeout)

    def stop(self):
        def quit():
            self._channel.send("quit", 5.0, "quit")
        try:
            end_process(self.process, "keyer-sim", quit if hasattr(self, "_channel") else None)
        finally:
            self._stderr.close()


@pytest.fixture
def keyer_factory(tmp_path):
    """Makes simulators, keying fast; ends them after the stations (request it before
    `station`), so the program lets go of the port first."""
    made = []

    def make(*options: str, link: Path | None = None) -> KeyerSim:
        made.append(KeyerSim(tmp_path, "--fast", *options, link=link))
        return made[-1]

    yield make
    for sim in made:
        sim.stop()


def attach_keyer(station, sim: KeyerSim, port: int = 1):
    """Make COM<port> of the station's prefix the simulator's pty (through its link)."""
    station.map_com_port(port, str(sim.link))


def press_open(station) -> int:
    main = station.main_window()
    station.driver.click(main, OPEN_CLOSE)
    return main
