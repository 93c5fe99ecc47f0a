"""The rig of the paddle benchmarks: a scripted operator squeezing the paddles on the keyer
simulator of a ControlPoint (the real lonvar.exe under Wine, Client), lonvar-remote as the
RemoteSide (Server), and the jitter proxy (tests/e2e/lonvar_e2e/jitter_proxy.py) between
them, which also stamps every packet it passes. Every contact change is followed through
four stamps on the one monotonic clock: the operator's paddle command to the simulator,
the packet reaching the proxy, the packet leaving it, and the 14 xx command reaching the
remote keyer's serial line."""

import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.jitter_proxy import ProxyProcess  # noqa: E402
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, KeyerSim, free_port, start_station  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.remote import RemoteSide, config_image  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402

# One squeeze: the paddle states in turn, and the contact code each one relays (both
# closed relays as right).
SQUEEZE = (("L", 2), ("LR", 1), ("R", 1), ("none", 0))
PADDLE, EXTENSION = 0x34, 0x24
KIND_PADDLE_STAMP = 3


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))] if ordered else float("nan")


def now_ns() -> int:
    return time.monotonic_ns()


class KeyerWatch:
    """Stamps every paddle command (14 xx) that appears in a keyer simulator's log file."""

    def __init__(self, log: Path):
        self.log = log
        self.skip = len(log.read_text().split())
        self.arrivals: list[tuple[int, int]] = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        seen = 0
        words: list[str] = []
        with self.log.open() as f:
            while not self._stop.is_set():
                chunk = f.read()
                if not chunk:
                    time.sleep(0.0002)
                    continue
                stamp = now_ns()
                words += chunk.split()
                while seen + 1 < len(words):
                    if seen >= self.skip and words[seen] == "14":
                        self.arrivals.append((stamp, int(words[seen + 1], 16)))
                        seen += 2
                    else:
                        seen += 1

    def stop(self):
        self._stop.set()
        self._thread.join()


class Proxy(ProxyProcess):
    def __init__(self, folder: Path, target_port: int, p99_ms: float = 0.0, seed: int = 1, loss: float = 0.0,
                 udp: bool = True):
        super().__init__(folder, target_port, 0.0, p99_ms, seed, loss, udp)


def paddle_packets(proxy: Proxy):
    """The contact changes the ControlPoint sent: (received, sent, code, stamp ns or None),
    either packet form."""
    out = []
    code_now = 0
    for got, sent, data in proxy.packets(">"):
        if data[1] == PADDLE or (data[1] == EXTENSION and data[2] == KIND_PADDLE_STAMP):
            stamped = data[1] == EXTENSION
            code = data[4] if stamped else data[2]
            if code != code_now:  # a report that changes nothing the remote keyer sees
                out.append((got, sent, code, int.from_bytes(data[5:13], "little") * 1000 if stamped else None))
                code_now = code
    return out


class Rig:
    """lonvar-remote (Server, with `remote_args`), the proxy (its jitter, loss and whether
    datagrams pass from the start, so a fresh link meets them at once) and lonvar.exe
    (Client CP)."""

    def __init__(self, root: Path, p99_ms: float = 0.0, remote_args=(), seed: int = 1, loss: float = 0.0,
                 udp: bool = True):
        template_prefix()
        self.root = root
        self.cleanups = []
        port = free_port()
        self.remote = RemoteSide(root / "remote")
        self.rs_sim = KeyerSim(self.remote.folder, "--fast")
        self.cleanups += [self.remote.stop, self.rs_sim.stop]
        self.remote.write_config(config_image("server", port))
        self.remote.start(*remote_args, device=self.rs_sim.pty)
        self.remote.wait_line("peer", "Listening for Request....")
        self.proxy = Proxy(root, port, p99_ms, seed, loss, udp)
        self.cleanups.append(self.proxy.stop)
        folder = root / "cp"
        folder.mkdir()
        self.cp = Station(folder, clone_prefix(folder / "prefix"), Display(folder / "xvfb.log"))
        self.cp_sim = KeyerSim(self.cp.folder, "--fast")
        self.cleanups += [self.cp.stop, self.cp.display.stop, self.cp_sim.stop]
        start_station(self.cp, CLIENT | CONTROL_POINT, self.proxy.port, self.cp_sim)
        self.cp.wait_text(NETWORK_STATUS, "Connected to server.")
        self.remote.wait_line("log", "Link: quick release agreed")
        self.rs_sim.wait_received(lambda b: b.endswith(b"\x07\x15"), "the ControlPoint's settings")

    def squeeze(self, wpm: int, squeezes: int, during=None):
        """Play the squeezes; returns [(operator ns, code)] of each change of the relayed code
        and the remote keyer's [(ns, code)]. `during(i)` is called before squeeze i."""
        dot_ns = int(1.2e9 / wpm)
        watch = KeyerWatch(self.rs_sim.log_path)
        pressed: list[tuple[int, int]] = []
        code_now = 0
        at = now_ns() + 200_000_000
        for i in range(squeezes):
            if during is not None:
                during(i)
            for state, code in SQUEEZE:
                # Sleep (not spin) until the moment: a spinning thread would hold Python's
                # lock from the watching thread and a core from the stations.
                while True:
                    left = at - now_ns()
                    if left <= 0:
                        break
                    time.sleep(left / 1e9)
                stamp = now_ns()
                self.cp_sim.command(f"paddle {state}")
                if code != code_now:
                    pressed.append((stamp, code))
                    code_now = code
                at += dot_ns
        deadline = time.monotonic() + 30
        while len(watch.arrivals) < len(pressed) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        watch.stop()
        return pressed, list(watch.arrivals)

    def close(self):
        for stop in reversed(self.cleanups):
            try:
                stop()
            except Exception as failure:  # noqa: BLE001 (report and go on cleaning up)
                print(f"clean-up: {failure}")


def interval_errors(made, arrived):
    """|interval at the remote keyer - interval as made| in ms, over consecutive changes."""
    n = min(len(made), len(arrived))
    return [abs((arrived[i] - arrived[i - 1]) - (made[i] - made[i - 1])) / 1e6 for i in range(1, n)]


def signed_interval_errors(made, arrived):
    n = min(len(made), len(arrived))
    return [((arrived[i] - arrived[i - 1]) - (made[i] - made[i - 1])) / 1e6 for i in range(1, n)]


def figures(values):
    return (f"p50 {percentile(values, 0.5):6.2f}  p99 {percentile(values, 0.99):6.2f}  "
            f"p99.9 {percentile(values, 0.999):6.2f}  max {max(values) if values else float('nan'):6.2f}")


def load() -> str:
    return Path("/proc/loadavg").read_text().split()[0]


def new_root() -> Path:
    return Path(tempfile.mkdtemp(prefix="lonvar-bench-"))


def remove(root: Path):
    shutil.rmtree(root, ignore_errors=True)

