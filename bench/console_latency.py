#!/usr/bin/python3
"""Console and message figures under Wine, with the real lonvar.exe and the keyer
simulator (it reports, it never fails):

1. typed key to the byte on the serial line: median and p99 of many keys, each typed
   only after the previous one reached the keyer;
2. a 255-character stored message: bytes per second from its first byte on the line to
   its last, beside the nominal rate of the keyer's line (1200 baud, 10 bits a byte).

Run: /usr/bin/python3 bench/console_latency.py [keys]   (LONVAR_EXE, LONVAR_DRIVER,
LONVAR_KEYER_SIM as for the end-to-end tests)."""

import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))

from lonvar_e2e.console import M_BUTTONS, open_with_keyer  # noqa: E402
from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.peer import KeyerSim  # noqa: E402
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402

LINE_BYTES_PER_SECOND = 1200 / 10


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def wire_bytes(path: Path) -> list[str]:
    return path.read_text().split() if path.exists() else []


def run(root: Path, keys: int):
    folder = root / "station"
    folder.mkdir()
    display = Display(folder / "xvfb.log")
    station = Station(folder, clone_prefix(folder / "prefix"), display)
    wire = folder / "wire.hex"
    sim = KeyerSim(folder, "--fast", "--log", str(wire))
    text = bytes(0x41 + i % 26 for i in range(255))
    try:
        hwnd = open_with_keyer(station, sim, messages=(text,) + (b"",) * 5)
        samples = []
        for i in range(keys):
            letter = "ET"[i % 2]
            before = len(wire_bytes(wire))
            started = time.perf_counter()
            station.driver.type(hwnd, letter.lower())
            while len(wire_bytes(wire)) <= before:
                time.sleep(0.0002)
            samples.append((time.perf_counter() - started) * 1000)

        before = len(wire_bytes(wire))
        station.driver.click(hwnd, M_BUTTONS[1])
        while len(wire_bytes(wire)) <= before:
            time.sleep(0.0002)
        first = time.perf_counter()
        while len(wire_bytes(wire)) < before + len(text):
            time.sleep(0.0002)
        seconds = time.perf_counter() - first
        return samples, (len(text) - 1) / seconds
    finally:
        station.stop()
        display.stop()
        sim.stop()


def main():
    keys = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    template_prefix()
    with tempfile.TemporaryDirectory(prefix="lonvar-bench-") as root:
        samples, rate = run(Path(root), keys)
    print(f"typed key to serial byte, {len(samples)} keys: median {statistics.median(samples):.1f} ms, "
          f"p99 {percentile(samples, 0.99):.1f} ms, max {max(samples):.1f} ms")
    print(f"255-character message: {rate:.0f} bytes/s on the line "
          f"(the keyer's line carries {LINE_BYTES_PER_SECOND:.0f} bytes/s at 1200 baud)")


if __name__ == "__main__":
    main()
