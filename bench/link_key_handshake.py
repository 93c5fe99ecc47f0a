#!/usr/bin/python3
"""What the link key costs a connection (it reports, it never fails): a test ControlPoint
connects to lonvar-remote as Server through a proxy that delays every byte by D ms each
way, sends its hello (after the handshake, when keyed) and waits for the keyer version that
answers it. Reported: the median time from connect to that answer, open and keyed, and the
difference in round trips (2 D each). The keyed link's handshake is one round trip: both
challenges cross, both proofs cross.

Run: /usr/bin/python3 bench/link_key_handshake.py [delay_ms] [connections]
(LONVAR_REMOTE, LONVAR_KEYER_SIM as for the end-to-end tests)."""

import heapq
import socket
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))

from lonvar_e2e import link_auth  # noqa: E402
from lonvar_e2e.keyer import KeyerSim  # noqa: E402
from lonvar_e2e.peer import HELLO, VERSION, TestPeer, free_port, packet  # noqa: E402
from lonvar_e2e.remote import RemoteSide, config_image  # noqa: E402


class DelayProxy:
    """Listens on a port of its own; each connection is carried to `target` with every
    chunk held `delay` seconds in each direction."""

    def __init__(self, target: int, delay: float):
        self.target, self.delay = target, delay
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            a, _ = self.listener.accept()
            b = socket.create_connection(("127.0.0.1", self.target))
            for s in (a, b):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._pump, args=(a, b), daemon=True).start()
            threading.Thread(target=self._pump, args=(b, a), daemon=True).start()

    def _pump(self, source, sink):
        due = []
        lock = threading.Condition()
        ended = [False]

        def deliver():
            while True:
                with lock:
                    while not due and not ended[0]:
                        lock.wait()
                    if not due:
                        break
                    when, _, chunk = due[0]
                    left = when - time.monotonic()
                    if left > 0:
                        lock.wait(left)
                        continue
                    heapq.heappop(due)
                try:
                    sink.sendall(chunk)
                except OSError:
                    return
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        threading.Thread(target=deliver, daemon=True).start()
        count = 0
        while True:
            try:
                chunk = source.recv(4096)
            except OSError:
                chunk = b""
            with lock:
                if not chunk:
                    ended[0] = True
                    lock.notify()
                    return
                count += 1
                heapq.heappush(due, (time.monotonic() + self.delay, count, chunk))
                lock.notify()


def time_to_answer(proxy_port: int, key: bytes | None) -> float:
    s = socket.create_connection(("127.0.0.1", proxy_port))
    started = time.monotonic()
    peer = TestPeer(s)
    if key is not None:
        keyed = link_auth.KeyedPeer(peer, key)
        keyed.handshake()
        keyed.send_packet(packet(HELLO))
        while keyed.read_packet()[1] != VERSION:
            pass
    else:
        peer.send(packet(HELLO))
        peer.wait_packet(VERSION)
    elapsed = time.monotonic() - started
    s.close()
    return elapsed


def measure(root: Path, delay: float, connections: int, keyed: bool) -> list[float]:
    port = free_port()
    remote = RemoteSide(root / ("keyed" if keyed else "open"))
    sim = KeyerSim(remote.folder, "--fast")
    remote.write_config(config_image("server", port))
    key = link_auth.new_key() if keyed else None
    arguments = []
    if keyed:
        (remote.folder / "link.key").write_text(link_auth.key_file_text(key))
        arguments = ["--key-file", str(remote.folder / "link.key")]
    remote.start(*arguments, device=sim.pty)
    try:
        remote.wait_line("peer", "Listening for Request....")
        proxy = DelayProxy(port, delay)
        samples = []
        for _ in range(connections):
            mark = remote.mark()
            samples.append(time_to_answer(proxy.port, key))
            remote.wait_line("peer", "Connection Closed", after=mark)
        return samples
    finally:
        remote.stop()
        sim.stop()


def main():
    delay_ms = float(sys.argv[1]) if len(sys.argv) > 1 else 50.0
    connections = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    delay = delay_ms / 1000
    with tempfile.TemporaryDirectory(prefix="lonvar-bench-") as folder:
        root = Path(folder)
        open_times = measure(root, delay, connections, keyed=False)
        keyed_times = measure(root, delay, connections, keyed=True)
    rtt = 2 * delay
    o, k = statistics.median(open_times), statistics.median(keyed_times)
    print(f"one-way delay {delay_ms:.0f} ms (round trip {rtt * 1000:.0f} ms), {connections} connections each")
    print(f"connect to the answer of the first hello, open link:  median {o * 1000:7.1f} ms = {o / rtt:.2f} RTT")
    print(f"connect to the answer of the first hello, keyed link: median {k * 1000:7.1f} ms = {k / rtt:.2f} RTT")
    print(f"the handshake adds {(k - o) * 1000:.1f} ms = {(k - o) / rtt:.2f} round trips")


if __name__ == "__main__":
    main()
