"""lonvar-remote, the headless RemoteSide for Linux, run natively in a test's own folder with
its own keyer simulator on a pty and its own config file and port.

What it would show in a window it prints as timestamped lines on standard output:
`YYYY-MM-DD HH:MM:SS.mmm kind: text`, kind one of log (the connect log), keyer (the keyer's
status text), peer (the link's status text) and echo (the keyer's echo gathered into lines).
Those lines are read here with deadlines and kept, so a test waits for a line and a failure
shows everything the program printed."""

import os
import re
import resource
import signal
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from . import config
from .keyer import EXTENDED_SET, LOAD_FRAME_END, KeyerSim
from .lines import LineChannel, end_process
from .paths import REPO
from .peer import CLIENT, OVERRIDE, REMOTE_SIDE, SERVER, free_port
from .wait import DEFAULT_TIMEOUT

# The kinds the tests read are log, keyer, peer and echo; any other kind is kept as well.
LINE_FORMAT = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ([a-z]+): (.*)$")


# Exit code of a refused start (bad option, missing device, unreadable config file).
USAGE_EXIT = 2


def remote_exe() -> Path:
    # Absolute: the program runs from the test's folder, where a relative path means nothing.
    return Path(os.environ.get("LONVAR_REMOTE", REPO / "build/native/lonvar-remote")).resolve()


@dataclass
class Line:
    stamp: str
    kind: str
    text: str

    def __str__(self):
        return f"{self.stamp} {self.kind}: {self.text}"


def config_image(mode: str, port: int, **fields) -> bytes:
    """A config file for a RemoteSide Server (listening on 127.0.0.1 by the address
    override) or Client (connecting to 127.0.0.1); other fields as config.image takes them."""
    flags = {"server": SERVER | OVERRIDE, "client": CLIENT}[mode]
    return config.image(net_flags=REMOTE_SIDE | flags, host=b"127.0.0.1", tcp_port=port, **fields)


class RemoteSide:
    """One lonvar-remote process. `start()` runs it with `--config`, `--port` and the given
    extra arguments from `folder`; `lines` holds every line read so far."""

    def __init__(self, folder: Path, name: str = "lonvar-remote"):
        exe = remote_exe()
        if not exe.exists():
            pytest.fail(f"not built: {exe} (cmake --build build/native, or LONVAR_REMOTE)", pytrace=False)
        self.exe = exe
        self.folder = folder
        self.folder.mkdir(parents=True, exist_ok=True)
        self.name = name
        self.config_path = folder / "lonvar.cfg"
        self.process = None
        self.lines: list[Line] = []
        self.unparsed: list[str] = []   # lines not in the agreed format, kept for the report
        self._channel = None
        self._stderr = None

    def write_config(self, data: bytes):
        self.config_path.write_bytes(data)

    def start(self, *arguments: str, device: str | None = None, job: bool = False, status_port: bool = True):
        """Start it with this folder's config file and `device` as its keyer port (leave
        `device` out to give the whole command line in `arguments`). `job`: run as a shell
        runs a job, in a process group of its own (a stop signal then stops it, whatever
        group the tests run in), and without core files (a test may end it by a fault).
        `status_port`: give it a status page on a free port of its own (`status_address`)
        unless `arguments` name one; False leaves that to the arguments or its text config."""
        assert self.process is None, f"{self.name} is already started"
        command = [str(self.exe)]
        if device is not None:
            command += ["--config", str(self.config_path), "--port", device]
        command += list(arguments)
        # Its status page on a port of its own, so that tests side by side never meet there.
        if status_port and not any(a == "--status" or a.startswith("--status=") for a in arguments):
            command += ["--status", f"127.0.0.1:{free_port()}"]
        self.status_address = next((a.split("=", 1)[1] if "=" in a else command[i + 1]
                                    for i, a in enumerate(command) if a.startswith("--status")), None)
        self._stderr = open(self.folder / "stderr.log", "wb")
        # stdin is a pipe only because the line channel wants one; nothing is written to it.
        self.process = subprocess.Popen(command, cwd=self.folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._stderr, process_group=0 if job else None)
        if job:
            resource.prlimit(self.process.pid, resource.RLIMIT_CORE, (0, 0))
        self._channel = LineChannel(self.process, self.name, AssertionError)
        return self

    # ---- its output ----

    def _read_one(self, timeout: float, what: str):
        text = self._channel.read_line(timeout, what)
        found = LINE_FORMAT.match(text)
        if found:
            self.lines.append(Line(*found.groups()))
        else:
            self.unparsed.append(text)

    def mark(self) -> int:
        """Where the lines read so far end: wait_line(after=mark) looks only at later ones."""
        return len(self.lines)

    def wait_line(self, kind: str, expected, after: int = 0, timeout: float = DEFAULT_TIMEOUT) -> Line:
        """The first line of `kind` from line number `after` on whose text equals `expected`
        (or passes it, if it is a predicate), reading more lines until the deadline."""
        test = expected if callable(expected) else (lambda text: text == expected)

        def found():
            return next((line for line in self.lines[after:] if line.kind == kind and test(line.text)), None)
        return self._wait(found, f"'{kind}: {expected!r}' line", timeout)

    def wait_echo(self, expected: str, after: int = 0, timeout: float = DEFAULT_TIMEOUT) -> str:
        """Wait until the echo lines from line number `after` on, joined, read `expected`:
        a pause in the keyer's echo may cut one text into several lines."""
        return self._wait(lambda: "".join(self.texts("echo", after)) == expected and expected,
                          f"echo lines reading {expected!r}", timeout)

    def _wait(self, probe, what: str, timeout: float):
        """probe() over the lines read so far, reading one more line each time it gives
        nothing, until the deadline."""
        deadline = time.monotonic() + timeout
        while True:
            result = probe()
            if result:
                return result
            left = deadline - time.monotonic()
            try:
                if left <= 0:
                    raise AssertionError(f"timed out after {timeout:.0f} s")
                self._read_one(left, what)
            except AssertionError as failure:
                raise AssertionError(f"{self.name}: no {what}: {failure}\n{self.describe()}") from None

    def texts(self, kind: str, after: int = 0) -> list[str]:
        return [line.text for line in self.lines[after:] if line.kind == kind]

    def read_rest(self, timeout: float = DEFAULT_TIMEOUT):
        """After it has ended: every line it printed until its output closed."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._read_one(max(0.1, deadline - time.monotonic()), "its last lines")
            except AssertionError as failure:
                if "closed its output" in str(failure):
                    return
                raise

    def stderr(self) -> str:
        path = self.folder / "stderr.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def describe(self) -> str:
        shown = [str(line) for line in self.lines[-60:]]
        out = "\n".join(["--- what it printed (last 60 lines) ---", *shown] if shown else ["(no line printed)"])
        if self.unparsed:
            out += "\n--- lines not in the agreed format ---\n" + "\n".join(self.unparsed[-20:])
        err = self.stderr().strip()
        if err:
            out += "\n--- its stderr ---\n" + err[-2000:]
        if self.process is not None:
            out += f"\n({self._channel.state()})"
        return out

    # ---- ending it ----

    def signal_and_wait(self, sig=signal.SIGTERM, timeout: float = DEFAULT_TIMEOUT) -> int:
        """Send it a signal and return its exit code once it has ended."""
        self.process.send_signal(sig)
        return self.wait_exit(timeout)

    def wait_exit(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still running {timeout:.0f} s later\n{self.describe()}") from None

    def stop(self):
        """Teardown: SIGTERM (and SIGCONT, should a test have left it stopped), then SIGKILL;
        always reaped."""
        def polite():
            self.process.send_signal(signal.SIGTERM)
            self.process.send_signal(signal.SIGCONT)
        try:
            if self.process is not None:
                end_process(self.process, self.name, polite)
        finally:
            if self._stderr is not None:
                self._stderr.close()
                self._stderr = None


@pytest.fixture
def remote_factory(tmp_path, request):
    """Makes lonvar-remote processes in their own folders under the test's folder; prints
    what each printed when the test fails, and ends and reaps them all afterwards (request
    it after the keyer simulators, so the program lets go of the port first)."""
    made = []

    def make(name="remote") -> RemoteSide:
        made.append(RemoteSide(tmp_path / name, name))
        return made[-1]

    yield make
    failed = any(getattr(getattr(request.node, f"report_{when}", None), "failed", False)
                 for when in ("setup", "call"))
    for remote in made:
        try:
            if failed:
                print(f"\n--- {remote.name} ---\n{remote.describe()}")
        finally:
            remote.stop()


def start_remote(remote_factory, keyer_sims: list, mode: str, port: int, *arguments: str,
                 name="remote", job=False, **fields) -> tuple[RemoteSide, KeyerSim]:
    """A lonvar-remote Server or Client on `port` with its own fast keyer simulator online;
    returns it once the keyer is attached (a Server also listening). `job`: as RemoteSide.start."""
    remote = remote_factory(name)
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image(mode, port, **fields))
    remote.start(*arguments, device=sim.pty, job=job)
    remote.wait_line("keyer", "Local Zentor V23 OnLine")
    # The line tells of the attach before the writer has written the start-up (release,
    # the block with its pot request 07 15, the command set): a peer that keyed meanwhile
    # would land among those bytes, which a test then counts as its own.
    sim.wait_received(lambda b: 0 <= b.find(LOAD_FRAME_END) <= len(b) - len(LOAD_FRAME_END + EXTENDED_SET),
                      "the keyer's start-up")
    if mode == "server":
        remote.wait_line("peer", "Listening for Request....")
    return remote, sim
