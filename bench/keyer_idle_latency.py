#!/usr/bin/python3
"""Keyer link figures under Wine, with the real lonvar.exe on a pty that this script
answers itself (it reports, it never fails):

1. request to wire: a speed-pot byte from the keyer makes the station (speed following
   the pot) request that speed, and the writer puts 02 <speed> on the line. Measured from
   the pot byte written to the 02 read back: the reader's and the writer's wake-ups both
   count. Median and p99 of many samples.
2. idle CPU of an open station over 30 s: lonvar.exe alone, the prefix's wineserver, and
   every process of the prefix together, in percent of one core; then again for 10 s
   after the keyer's pty hung up (a vanished keyer).

Run: /usr/bin/python3 bench/keyer_idle_latency.py [samples] [idle_seconds] [--baseline]
(--baseline also measures a station that never opens: Wine's own idle cost.)
LONVAR_EXE picks the exe (and LONVAR_DRIVER the driver) as for the end-to-end tests; to
compare the loops' designs, build one exe with -DCMAKE_CXX_FLAGS=-DLONVAR_KEYER_CLOCK_LOOPS
and run the script once with each."""

import os
import pty
import select
import statistics
import sys
import tempfile
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))

from lonvar_e2e import config  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, map_com_port, stop_wineserver  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402

OPEN_CLOSE = 4011
LOCAL_KEYER_STATUS = 4078
TICKS = os.sysconf("SC_CLK_TCK")


class Line:
    """The keyer's end of the pty: answers the handshake, then reports pot moves."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave  # kept open so the pty survives the program's close
        self.received = bytearray()

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            os.close(self.slave)
            self.master = self.slave = None

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            self.received += os.read(self.master, 4096)
        return bool(ready)

    def serve_handshake(self, deadline=60.0):
        end = time.monotonic() + deadline
        echoed = opened = False
        while not opened and time.monotonic() < end:
            self.pump(0.05)
            if not echoed and b"\x00\x04" in self.received and len(self.received) > self.received.index(b"\x00\x04") + 2:
                os.write(self.master, bytes([self.received[self.received.index(b"\x00\x04") + 2]]))
                echoed = True
            if echoed and b"\x00\x02" in self.received:
                os.write(self.master, bytes([23]))
                opened = True
        assert opened, f"no handshake: {bytes(self.received).hex(' ')}"

    def wait_for(self, wanted: bytes, since=0, timeout=10.0):
        end = time.monotonic() + timeout
        while wanted not in self.received[since:]:
            assert time.monotonic() < end, f"no {wanted.hex(' ')} in {bytes(self.received[since:]).hex(' ')}"
            self.pump(0.05)


def prefix_processes(prefix: Path):
    found = []
    needle = f"WINEPREFIX={prefix}".encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if needle in (entry / "environ").read_bytes().split(b"\0"):
                found.append((int(entry.name), (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode()))
        except OSError:
            pass
    return found


def cpu_ticks(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def measure_idle(station, idle_seconds, what):
    processes = prefix_processes(station.prefix)
    before = {pid: cpu_ticks(pid) for pid, _ in processes}
    started = time.monotonic()
    time.sleep(idle_seconds)
    spent = time.monotonic() - started
    after = {pid: cpu_ticks(pid) for pid, _ in processes}

    def share(test):
        ticks = sum(after[p] - before[p] for p, cmd in processes if test(cmd))
        return 100.0 * ticks / TICKS / spent

    print(f"idle CPU of the {what} over {spent:.0f} s, percent of one core: "
          f"lonvar.exe {share(lambda c: 'lonvar.exe' in c):.2f}, "
          f"wineserver {share(lambda c: 'wineserver' in c):.2f}, "
          f"whole prefix {share(lambda c: True):.2f}")
    for pid, cmd in processes:
        print(f"    {100.0 * (after[pid] - before[pid]) / TICKS / spent:5.2f}  {cmd.strip()[:80]}")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def run(root: Path, samples: int, idle_seconds: float, open_station=True):
    folder = root / "station"
    folder.mkdir()
    display = Display(folder / "xvfb.log")
    station = Station(folder, clone_prefix(folder / "prefix"), display)
    line = Line()
    try:
        map_com_port(station.prefix, 1, line.path)
        stop_wineserver(station.prefix)
        defaults = bytearray(config.FACTORY_KEYER_DEFAULTS)
        defaults[1] = 0  # speed 0: the speed follows the pot
        station.write_config(config.image(keyer_defaults=bytes(defaults)))
        hwnd = station.start_and_wait()
        if not open_station:
            time.sleep(3.0)  # Wine's start-up work settles
            measure_idle(station, idle_seconds, "closed station (baseline)")
            return
        station.driver.click(hwnd, OPEN_CLOSE)
        line.serve_handshake()
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        line.wait_for(b"\x00\x0b")
        while line.pump(0.5):  # the pot request after Open, and anything else
            pass

        latencies = []
        minimum = config.FACTORY_KEYER_DEFAULTS[6]
        for i in range(samples):
            position = 10 + i % 2
            speed = bytes([0x02, minimum + position])
            since = len(line.received)
            started = time.perf_counter()
            os.write(line.master, bytes([0x80 | position]))
            line.wait_for(speed, since)
            latencies.append((time.perf_counter() - started) * 1000)
            time.sleep(0.005)

        print(f"exe: {os.environ.get('LONVAR_EXE', 'build/win/lonvar.exe')}")
        print(f"request to wire (pot byte in, 02 speed out), {samples} samples: "
              f"median {statistics.median(latencies):.2f} ms, p99 {percentile(latencies, 0.99):.2f} ms, "
              f"max {max(latencies):.2f} ms")
        time.sleep(1.0)  # let the last window updates settle before the idle window
        measure_idle(station, idle_seconds, "open station")

        # The keyer vanishes (its pty hangs up): the reader must rest between failed
        # reads rather than spin.
        line.hang_up()
        time.sleep(1.0)
        measure_idle(station, min(idle_seconds, 10.0), "open station after the keyer vanished")
    finally:
        station.stop()
        display.stop()
        line.hang_up()


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    with tempfile.TemporaryDirectory(prefix="lonvar-keyer-bench-") as tmp:
        run(Path(tmp), count, idle)
    if "--baseline" in sys.argv:
        with tempfile.TemporaryDirectory(prefix="lonvar-keyer-bench-") as tmp:
            run(Path(tmp), count, idle, open_station=False)
