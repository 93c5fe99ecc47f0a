#!/usr/bin/python3
"""Peer link figures under Wine, with the real lonvar.exe (it reports, it never fails):

1. keystroke at a ControlPoint to the byte on its RemoteSide's serial line, over
   loopback: median and p99 of many keys (each key typed only after the previous one
   reached the remote keyer);
2. the window's responsiveness while a test peer floods a station with packets: how long
   a posted message takes to be handled, idle and under the flood.

Run: /usr/bin/python3 bench/peer_link_latency.py [keys]   (LONVAR_EXE, LONVAR_DRIVER,
LONVAR_KEYER_SIM as for the end-to-end tests)."""

import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))

from lonvar_e2e.display import Display  # noqa: E402
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, CONVERSE, LOCAL_KEYER_STATUS, NETWORK_STATUS,  # noqa: E402
                             OPEN_CLOSE, OVERRIDE, PONG, REMOTE_SIDE, SERVER, TYPED_CHAR, KeyerSim, TestPeer, free_port,
                             packet, start_station)
from lonvar_e2e.prefix import clone_prefix, template_prefix  # noqa: E402
from lonvar_e2e.station import Station  # noqa: E402


def make_station(root: Path, name: str) -> Station:
    folder = root / name
    folder.mkdir()
    display = Display(folder / "xvfb.log")
    return Station(folder, clone_prefix(folder / "prefix"), display)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def keys_to_wire(station, hwnd, wire: Path, keys: int):
    """Type keys one at a time; the time from each key to its byte in the keyer's log."""
    samples = []
    for i in range(keys):
        letter = "ET"[i % 2]
        code = f"{ord(letter):02X}"
        before = wire.read_text().split().count(code) if wire.exists() else 0
        started = time.perf_counter()
        station.driver.type(hwnd, letter.lower())
        while (wire.read_text().split().count(code) if wire.exists() else 0) <= before:
            time.sleep(0.0002)
        samples.append((time.perf_counter() - started) * 1000)
    return samples


def local_keystroke_latency(root: Path, keys: int):
    """The same path without a link, for comparison: keystroke to the local keyer."""
    st = make_station(root, "local")
    sim = KeyerSim(st.folder, "--fast", "--log", str(st.folder / "wire.hex"))
    try:
        hwnd = start_station(st, 0, free_port(), sim)
        st.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        return keys_to_wire(st, hwnd, st.folder / "wire.hex", keys)
    finally:
        st.stop()
        st.display.stop()
        sim.stop()


def remote_half_latency(root: Path, packets: int):
    """The link's own share: a packet from a test peer to the RemoteSide's serial byte."""
    rs = make_station(root, "rs-half")
    sim = KeyerSim(rs.folder, "--fast", "--log", str(rs.folder / "wire.hex"))
    try:
        port = free_port()
        start_station(rs, SERVER | OVERRIDE | REMOTE_SIDE, port, sim)
        rs.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        peer = TestPeer.connect(port)
        peer.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rs.wait_text(NETWORK_STATUS, "Connected to Client.")
        wire = rs.folder / "wire.hex"
        samples = []
        for i in range(packets):
            letter = "ET"[i % 2]
            code = f"{ord(letter):02X}"
            before = wire.read_text().split().count(code) if wire.exists() else 0
            started = time.perf_counter()
            peer.send_packet(TYPED_CHAR, ord(letter))
            while (wire.read_text().split().count(code) if wire.exists() else 0) <= before:
                time.sleep(0.0002)
            samples.append((time.perf_counter() - started) * 1000)
        peer.close()
        return samples
    finally:
        rs.stop()
        rs.display.stop()
        sim.stop()


def keystroke_latency(root: Path, keys: int):
    cp, rs = make_station(root, "cp"), make_station(root, "rs")
    sims = [KeyerSim(cp.folder, "--fast"), KeyerSim(rs.folder, "--fast", "--log", str(rs.folder / "wire.hex"))]
    try:
        port = free_port()
        start_station(rs, SERVER | OVERRIDE | REMOTE_SIDE, port, sims[1])
        rs.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, sims[0])
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        return keys_to_wire(cp, hwnd, rs.folder / "wire.hex", keys)
    finally:
        for st in (cp, rs):
            st.stop()
            st.display.stop()
        for sim in sims:
            sim.stop()


def barrier_ms(station, hwnd, rounds):
    """How long a message posted to the window waits before it is handled."""
    times = []
    driver = station.driver
    for i in range(rounds):
        pushed = i % 2 == 0
        started = time.perf_counter()
        driver.mark(hwnd, OPEN_CLOSE, pushed)
        while driver.marked(hwnd, OPEN_CLOSE) != pushed:
            pass
        times.append((time.perf_counter() - started) * 1000)
    return times


def flood_responsiveness(root: Path):
    st = make_station(root, "flooded")
    try:
        port = free_port()
        hwnd = start_station(st, SERVER | OVERRIDE | CONVERSE, port)
        peer = TestPeer.connect(port)
        st.wait_text(NETWORK_STATUS, "Connected to Client.")
        idle = barrier_ms(st, hwnd, 40)
        stop = threading.Event()
        burst = b"".join(packet(PONG, i % 2) for i in range(500))
        sent = [0]

        def flood():
            try:
                while not stop.is_set():
                    peer.send(burst)
                    sent[0] += len(burst) // 20
            except OSError:
                pass
        flooder = threading.Thread(target=flood)
        flooder.start()
        started = time.perf_counter()
        try:
            loaded = barrier_ms(st, hwnd, 40)
        finally:
            stop.set()
            peer.sock.shutdown(2)
            flooder.join()
            peer.close()
        return idle, loaded, sent[0] / (time.perf_counter() - started)
    finally:
        st.stop()
        st.display.stop()


def main():
    keys = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    template_prefix()
    root = Path(tempfile.mkdtemp(prefix="lonvar-bench-"))
    try:
        local = local_keystroke_latency(root, keys)
        print(f"keystroke -> local keyer serial byte (no link, for comparison), {len(local)} keys: "
              f"median {statistics.median(local):.1f} ms, p99 {percentile(local, 0.99):.1f} ms")
        half = remote_half_latency(root, keys)
        print(f"packet from a test peer -> RemoteSide serial byte, {len(half)} packets: "
              f"median {statistics.median(half):.1f} ms, p99 {percentile(half, 0.99):.1f} ms")
        samples = keystroke_latency(root, keys)
        print(f"keystroke at ControlPoint -> RemoteSide serial byte, {len(samples)} keys: "
              f"median {statistics.median(samples):.1f} ms, p99 {percentile(samples, 0.99):.1f} ms, "
              f"max {max(samples):.1f} ms (goal: p99 <= 15 ms)")
        idle, loaded, rate = flood_responsiveness(root)
        print(f"posted message handled, idle: median {statistics.median(idle):.1f} ms, "
              f"max {max(idle):.1f} ms")
        print(f"  while a peer floods ({rate:.0f} packets/s offered): median {statistics.median(loaded):.1f} ms, "
              f"max {max(loaded):.1f} ms")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
