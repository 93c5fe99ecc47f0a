"""A TCP proxy that delays a link's bytes with a chosen jitter, keeping TCP's order.

The kernel here has no network emulator, so delay and jitter are made in user space: every
chunk read from one side is held for `base_ms` plus a random extra and then written to the
other side, never before a chunk read earlier in the same direction (TCP keeps order, so a
late chunk holds back those behind it). The extra follows an exponential distribution whose
99th percentile is `p99_ms` (0: no jitter).

It runs as a process of its own (so the tests' Python threads cannot hold it up), and logs
every whole 20-byte packet it passes: `<direction> <received ns> <sent ns> <hex>`, with
direction `>` from the connecting side to the listened-for side and `<` back, stamped on
the monotonic clock that time.monotonic_ns() reads in any process.

    python3 -m lonvar_e2e.jitter_proxy LISTEN_PORT TARGET_PORT [--base MS] [--p99 MS]
                                       [--seed N] [--log FILE]

It prints "PROXY <port>" once it listens, serves one connection after another, and ends on
SIGTERM or when stdin closes. A line "p99 MS" or "base MS" on stdin changes the jitter or
the fixed delay from then on (answered "OK")."""

import argparse
import collections
import math
import random
import socket
import sys
import threading
import time


class Direction:
    """One way through the proxy: a reader that schedules, a writer that delivers on time."""

    def __init__(self, source, sink, mark, delay, log):
        self.source, self.sink, self.mark, self.delay, self.log = source, sink, mark, delay, log
        self.queue = collections.deque()
        self.ready = threading.Condition()
        self.closed = False
        self.last_due = 0
        self.partial = b""
        self.partial_ns = 0

    def read_loop(self):
        while True:
            try:
                chunk = self.source.recv(65536)
            except OSError:
                chunk = b""
            now = time.monotonic_ns()
            with self.ready:
                if not chunk:
                    self.closed = True
                    self.ready.notify()
                    return
                due = max(self.last_due, now + int(self.delay() * 1e6))
                self.last_due = due
                self.queue.append((due, now, chunk))
                self.ready.notify()

    def write_loop(self):
        while True:
            with self.ready:
                while not self.queue and not self.closed:
                    self.ready.wait()
                if not self.queue:
                    break
                due, got, chunk = self.queue[0]
            wait = (due - time.monotonic_ns()) / 1e9
            if wait > 0:
                time.sleep(wait)
            with self.ready:
                self.queue.popleft()
            try:
                self.sink.sendall(chunk)
            except OSError:
                break
            sent = time.monotonic_ns()
            self._log(got, sent, chunk)
        try:
            self.sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def _log(self, got, sent, chunk):
        if self.log is None:
            return
        data = self.partial + chunk
        first = self.partial_ns or got
        lines = []
        while len(data) >= 20:
            lines.append(f"{self.mark} {first} {sent} {data[:20].hex()}\n")
            data = data[20:]
            first = got
        self.partial, self.partial_ns = data, (got if data else 0)
        if lines:
            self.log.write("".join(lines))
            self.log.flush()


class Jitter:
    """base_ms plus an exponential extra whose 99th percentile is p99_ms; both may change."""

    def __init__(self, base_ms: float, p99_ms: float, seed: int):
        self.base_ms, self.p99_ms = base_ms, p99_ms
        self.rng = random.Random(seed)
        self.lock = threading.Lock()

    def __call__(self) -> float:
        with self.lock:
            scale = self.p99_ms / math.log(100.0)
            return self.base_ms + (self.rng.expovariate(1.0 / scale) if scale > 0 else 0.0)


def serve(listen_port: int, target_port: int, delay: Jitter, log_path):
    log = open(log_path, "a", buffering=1) if log_path else None
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(4)
    print(f"PROXY {listener.getsockname()[1]}", flush=True)
    while True:
        near, _ = listener.accept()
        try:
            far = socket.create_connection(("127.0.0.1", target_port))
        except OSError:
            near.close()
            continue
        for s in (near, far):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        ways = (Direction(near, far, ">", delay, log), Direction(far, near, "<", delay, log))
        for way in ways:
            threading.Thread(target=way.read_loop, daemon=True).start()
            threading.Thread(target=way.write_loop, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("listen", type=int)
    parser.add_argument("target", type=int)
    parser.add_argument("--base", type=float, default=0.0, help="fixed delay, ms")
    parser.add_argument("--p99", type=float, default=0.0, help="99th percentile of the extra delay, ms")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log")
    options = parser.parse_args()
    delay = Jitter(options.base, options.p99, options.seed)
    threading.Thread(target=serve, daemon=True, args=(options.listen, options.target, delay, options.log)).start()
    for line in sys.stdin:  # ends when the caller closes our stdin (or kills us)
        words = line.split()
        if len(words) == 2 and words[0] in ("p99", "base"):
            with delay.lock:
                setattr(delay, f"{words[0]}_ms" if words[0] == "base" else "p99_ms", float(words[1]))
            print("OK", flush=True)


if __name__ == "__main__":
    main()


class ProxyProcess:
    """The proxy run from a test or a benchmark: `port` is where to connect; `packets()` are
    the packets it has passed one way, as (received ns, sent ns, 20 bytes)."""

    def __init__(self, folder, target_port: int, base_ms: float = 0.0, p99_ms: float = 0.0, seed: int = 1):
        import subprocess
        from pathlib import Path
        self.log_path = Path(folder) / "proxy.log"
        self.process = subprocess.Popen(
            [sys.executable, "-m", "lonvar_e2e.jitter_proxy", "0", str(target_port), "--base", str(base_ms),
             "--p99", str(p99_ms), "--seed", str(seed), "--log", str(self.log_path)],
            cwd=Path(__file__).resolve().parents[1], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PROXY "):
            self.stop()
            raise AssertionError(f"the jitter proxy did not start: {line!r}")
        self.port = int(line.split()[1])

    def set_jitter(self, p99_ms: float):
        self.process.stdin.write(f"p99 {p99_ms}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "OK"

    def packets(self, direction=">"):
        out = []
        if not self.log_path.exists():
            return out
        for line in self.log_path.read_text().splitlines():
            mark, got, sent, data = line.split()
            if mark == direction:
                out.append((int(got), int(sent), bytes.fromhex(data)))
        return out

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.process.kill()
        self.process.wait()
