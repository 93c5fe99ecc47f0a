#!/usr/bin/python3
"""Paddle contacts relayed from a ControlPoint (the real lonvar.exe under Wine, Client) to a
RemoteSide (lonvar-remote, Server) on a direct loopback link (it reports, it never fails).

A scripted operator squeezes the paddles at 40 WPM (one dot: 30 ms) on the ControlPoint's
keyer simulator: left, both, right, none, over and over, each state held one dot. Every
change of the relayed contact code (left 2, right 1, none 0; both closed is 1 as right) must
reach the remote keyer as its own 14 xx command. Reported: how many changes arrived (and in
what order), and the interval errors: for each change, the time between it and the one
before at the remote keyer's serial line minus the same interval at the operator's paddles.

Run: /usr/bin/python3 bench/paddle_squeeze.py [squeezes]   (LONVAR_EXE, LONVAR_DRIVER,
LONVAR_KEYER_SIM, LONVAR_REMOTE as for the end-to-end tests)."""

import shutil
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))

from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, KeyerSim, free_port, start_station  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.remote import RemoteSide, config_image  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402

DOT_S = 1.2 / 40
# One squeeze: the paddle states in turn, and the contact code each one relays.
SQUEEZE = (("L", 2), ("LR", 1), ("R", 1), ("none", 0))


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


class WireWatch:
    """Stamps every paddle command (14 xx) that appears in a keyer simulator's log file."""

    def __init__(self, log: Path, skip: int):
        self.log, self.skip = log, skip
        self.arrivals: list[tuple[float, int]] = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        seen = 0
        with self.log.open() as f:
            words = []
            while not self._stop.is_set():
                chunk = f.read()
                if not chunk:
                    time.sleep(0.0002)
                    continue
                now = time.perf_counter()
                words += chunk.split()
                while seen + 1 < len(words):
                    if seen >= self.skip and words[seen] == "14":
                        self.arrivals.append((now, int(words[seen + 1], 16)))
                        seen += 2
                    else:
                        seen += 1

    def stop(self):
        self._stop.set()
        self._thread.join()


def main():
    squeezes = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    template_prefix()
    root = Path(tempfile.mkdtemp(prefix="lonvar-bench-"))
    port = free_port()
    remote = RemoteSide(root / "remote")
    rs_sim = KeyerSim(remote.folder, "--fast")
    folder = root / "cp"
    folder.mkdir()
    cp = Station(folder, clone_prefix(folder / "prefix"), Display(folder / "xvfb.log"))
    cp_sim = KeyerSim(cp.folder, "--fast")
    try:
        remote.write_config(config_image("server", port))
        remote.start(device=rs_sim.pty)
        remote.wait_line("peer", "Listening for Request....")
        start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        remote.wait_line("log", "Link: quick release agreed")
        rs_sim.wait_received(lambda b: b.endswith(b"\x07\x15"), "the ControlPoint's settings")
        watch = WireWatch(rs_sim.log_path, len(rs_sim.log_path.read_text().split()))

        pressed: list[tuple[float, int]] = []   # each change of the relayed code, as the operator made it
        code_now = 0
        at = time.perf_counter() + 0.2
        for _ in range(squeezes):
            for state, code in SQUEEZE:
                while time.perf_counter() < at:
                    pass
                stamp = time.perf_counter()
                cp_sim.command(f"paddle {state}")
                if code != code_now:
                    pressed.append((stamp, code))
                    code_now = code
                at += DOT_S
        deadline = time.monotonic() + 30
        while len(watch.arrivals) < len(pressed) and time.monotonic() < deadline:
            time.sleep(0.05)
        watch.stop()

        codes_in, codes_out = [c for _, c in pressed], [c for _, c in watch.arrivals]
        print(f"{squeezes} squeezes at 40 WPM (dot {DOT_S * 1000:.0f} ms): {len(pressed)} contact changes made, "
              f"{len(watch.arrivals)} reached the remote keyer, "
              f"{'in order' if codes_out == codes_in else 'NOT in the order made'}")
        n = min(len(pressed), len(watch.arrivals))
        errors = [abs((watch.arrivals[i][0] - watch.arrivals[i - 1][0]) - (pressed[i][0] - pressed[i - 1][0])) * 1000
                  for i in range(1, n)]
        delays = [(watch.arrivals[i][0] - pressed[i][0]) * 1000 for i in range(n)]
        print(f"interval error |remote - paddles|: median {statistics.median(errors):.2f} ms, "
              f"p99 {percentile(errors, 0.99):.2f} ms, max {max(errors):.2f} ms")
        print(f"paddle to remote keyer: median {statistics.median(delays):.2f} ms, "
              f"p99 {percentile(delays, 0.99):.2f} ms, max {max(delays):.2f} ms")
    finally:
        for stop in (cp.stop, cp.display.stop, remote.stop, cp_sim.stop, rs_sim.stop):
            try:
                stop()
            except Exception as failure:  # noqa: BLE001 (report and go on cleaning up)
                print(f"clean-up: {failure}")
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
