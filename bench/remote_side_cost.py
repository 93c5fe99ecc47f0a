#!/usr/bin/python3
"""What a RemoteSide costs, lonvar-remote (native) beside lonvar.exe under Wine, in one run
(it reports, it never fails). Each is a Server with its own keyer simulator (fast) and a test
peer linked to it, as a ControlPoint would be:

1. packet to serial byte: a PEER_TYPED_CHAR from the test peer to the byte in the keyer's
   log; median and p99 of many packets, each sent once the previous one reached the keyer;
2. idle CPU with the peer linked, pinging every 2 s as a ControlPoint does: the program
   alone, and for Wine also its wineserver and the whole prefix, in percent of one core
   (goal for lonvar-remote: under 0.5%), with the wake-ups per second behind it;
3. memory: peak resident set (VmHWM) of the program (for Wine also of its wineserver).

Run: /usr/bin/python3 bench/remote_side_cost.py [packets] [idle_seconds]
(defaults 200 and 30). LONVAR_REMOTE picks lonvar-remote (default build/native/lonvar-remote),
LONVAR_EXE, LONVAR_DRIVER and LONVAR_KEYER_SIM as for the end-to-end tests."""

import os
import shutil
import socket
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from keyer_idle_latency import percentile, prefix_processes  # noqa: E402
from lonvar_e2e.peer import (LOCAL_KEYER_STATUS, NETWORK_STATUS, OVERRIDE, PING, PONG, REMOTE_SIDE,  # noqa: E402
                             SERVER, TYPED_CHAR, KeyerSim, TestPeer, free_port, start_station)
from lonvar_e2e.prefix import template_prefix  # noqa: E402
from lonvar_e2e.remote import RemoteSide, config_image, remote_exe  # noqa: E402
from peer_link_latency import make_station  # noqa: E402

PING_SECONDS = 2.0


def linked_peer(port: int) -> TestPeer:
    peer = TestPeer.connect(port)
    peer.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return peer


def wire_count(wire: Path, code: str) -> int:
    return wire.read_text().split().count(code) if wire.exists() else 0


def packet_to_wire(peer: TestPeer, wire: Path, packets: int):
    """Milliseconds from each typed-character packet sent to its byte in the keyer's log."""
    samples = []
    for i in range(packets):
        letter = "ET"[i % 2]
        code = f"{ord(letter):02X}"
        before = wire_count(wire, code)
        started = time.perf_counter()
        peer.send_packet(TYPED_CHAR, ord(letter))
        deadline = time.monotonic() + 30.0
        while wire_count(wire, code) <= before:
            if time.monotonic() > deadline:
                raise RuntimeError(f"packet {i} ({letter}) did not reach the keyer within 30 s")
            time.sleep(0.0002)
        samples.append((time.perf_counter() - started) * 1000)
    return samples


def cpu_and_wakeups(pid: int) -> tuple[int, int]:
    """Nanoseconds on a CPU and context switches so far, summed over the process's threads
    (clock ticks are too coarse for a process that is idle nearly all the time)."""
    ns = switches = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            ns += int((task / "schedstat").read_text().split()[0])
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    switches += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended meanwhile
    return ns, switches


def idle_cpu(peer: TestPeer, processes: dict, seconds: float) -> dict:
    """Per named group of pids, over `seconds` while the peer only pings, every 2 s, and
    reads the pongs: percent of one core, and wake-ups (context switches) per second."""
    every = sorted({pid for pids in processes.values() for pid in pids})
    time.sleep(1.0)  # what the last packets stirred up settles first
    before = {pid: cpu_and_wakeups(pid) for pid in every}
    started = time.monotonic()
    value = 0
    while time.monotonic() - started < seconds:
        peer.send_packet(PING, value)
        peer.wait_packet(PONG, value)
        value = (value + 1) % 256
        time.sleep(max(0.0, min(PING_SECONDS, seconds - (time.monotonic() - started))))
    spent = time.monotonic() - started
    after = {pid: cpu_and_wakeups(pid) for pid in every}
    return {name: (100.0 * sum(after[p][0] - before[p][0] for p in pids) / 1e9 / spent,
                   sum(after[p][1] - before[p][1] for p in pids) / spent)
            for name, pids in processes.items()}


def peak_rss_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def native_remote(root: Path, packets: int, idle_seconds: float):
    folder = root / "lonvar-remote"
    remote = RemoteSide(folder)
    sim = KeyerSim(folder, "--fast")
    peer = None
    try:
        port = free_port()
        remote.write_config(config_image("server", port))
        remote.start(device=sim.pty)
        remote.wait_line("keyer", "Local Zentor V23 OnLine")
        remote.wait_line("peer", "Listening for Request....")
        peer = linked_peer(port)
        remote.wait_line("peer", "Connected to Client.")
        latency = packet_to_wire(peer, sim.log_path, packets)
        pid = remote.process.pid
        cpu = idle_cpu(peer, {"lonvar-remote": [pid]}, idle_seconds)
        return latency, cpu, {"lonvar-remote": peak_rss_kib(pid)}
    finally:
        if peer is not None:
            peer.close()
        remote.stop()
        sim.stop()


def wine_remote(root: Path, packets: int, idle_seconds: float):
    station = make_station(root, "lonvar.exe")
    sim = KeyerSim(station.folder, "--fast")
    peer = None
    try:
        port = free_port()
        start_station(station, SERVER | OVERRIDE | REMOTE_SIDE, port, sim)
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        peer = linked_peer(port)
        station.wait_text(NETWORK_STATUS, "Connected to Client.")
        latency = packet_to_wire(peer, sim.log_path, packets)
        processes = prefix_processes(station.prefix)
        exe = [pid for pid, cmd in processes if "lonvar.exe" in cmd]
        server = [pid for pid, cmd in processes if "wineserver" in cmd]
        # The driver answers no command meanwhile, but it is part of the prefix's cost.
        cpu = idle_cpu(peer, {"lonvar.exe": exe, "wineserver": server,
                              "whole prefix": [pid for pid, _ in processes]}, idle_seconds)
        memory = {"lonvar.exe": sum(peak_rss_kib(p) for p in exe),
                  "wineserver": sum(peak_rss_kib(p) for p in server)}
        return latency, cpu, memory
    finally:
        if peer is not None:
            peer.close()
        station.stop()
        station.display.stop()
        sim.stop()


def report(name: str, latency, cpu: dict, memory: dict):
    print(f"{name}:")
    print(f"  packet from a test peer -> serial byte, {len(latency)} packets: "
          f"median {statistics.median(latency):.2f} ms, p99 {percentile(latency, 0.99):.2f} ms, "
          f"max {max(latency):.2f} ms")
    print("  idle with a linked, pinging peer, percent of one core (wake-ups per second): "
          + ", ".join(f"{k} {share:.3f} ({wakeups:.1f}/s)" for k, (share, wakeups) in cpu.items()))
    print("  peak resident memory: " + ", ".join(f"{k} {v / 1024:.1f} MiB" for k, v in memory.items()))


def main():
    packets = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    template_prefix()
    root = Path(tempfile.mkdtemp(prefix="lonvar-remote-bench-"))
    try:
        print(f"lonvar-remote: {remote_exe()}; lonvar.exe: {os.environ.get('LONVAR_EXE', 'build/win/lonvar.exe')}; "
              f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.2f}")
        report("lonvar-remote (native) as RemoteSide Server (idle goal: under 0.5% of one core)",
               *native_remote(root, packets, idle_seconds))
        report("lonvar.exe under Wine as RemoteSide Server", *wine_remote(root, packets, idle_seconds))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
