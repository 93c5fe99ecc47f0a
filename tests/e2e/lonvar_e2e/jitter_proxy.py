"""A proxy that delays a link's bytes with a chosen jitter and loss: TCP in TCP's order,
and the link's datagrams on the same port number.

The kernel here has no network emulator, so delay, jitter and loss are made in user space:
every chunk read from one side is held for `base_ms` plus a random extra and then written
to the other side, never before a chunk read earlier in the same direction (TCP keeps
order, so a late chunk holds back those behind it). The extra follows an exponential
distribution whose 99th percentile is `p99_ms` (0: no jitter). A lost TCP segment is what
TCP makes of it: the chunk (and all behind it) held for the retransmission time-out, 200
to 300 ms more; with `--loss P` each chunk is lost so with probability P.

Datagrams (UDP) sent to the proxy's port number are passed to the target's port number,
and its answers back to where they came from: each with its own delay from the same
distribution (datagrams may pass each other), and each lost (dropped) with probability P.
`udp off` drops every datagram, as a firewall would. A stall holds both ways for a while:
TCP chunks wait until it is over, datagrams are dropped.

It runs as a process of its own (so the tests' Python threads cannot hold it up), and logs
every whole 20-byte packet it passes: `<direction> <received ns> <sent ns> <hex>`, with
direction `>` from the connecting side to the listened-for side and `<` back, and every
datagram as `u>` or `u<` (`-` for the sent time of a dropped one), stamped on the
monotonic clock that time.monotonic_ns() reads in any process.

    python3 -m lonvar_e2e.jitter_proxy LISTEN_PORT TARGET_PORT [--base MS] [--p99 MS]
                                       [--loss P] [--no-udp] [--seed N] [--log FILE]

It prints "PROXY <port>" once it listens, serves one connection after another, and ends on
SIGTERM or when stdin closes. A line on stdin changes it from then on (answered "OK"):
"p99 MS", "base MS", "loss P", "udp on", "udp off", "stall SECONDS"."""

import argparse
import collections
import heapq
import math
import random
import socket
import sys
import threading
import time

# TCP's retransmission time-out after a lost segment: at least 200 ms (Linux's minimum).
RTO_MS = (200.0, 300.0)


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
                due = max(self.last_due, now + int(self.delay.tcp() * 1e6))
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
    """base_ms plus an exponential extra whose 99th percentile is p99_ms, a loss rate and a
    stall; each may change."""

    def __init__(self, base_ms: float, p99_ms: float, seed: int, loss: float = 0.0, udp: bool = True):
        self.base_ms, self.p99_ms, self.loss, self.udp = base_ms, p99_ms, loss, udp
        self.stall_until = 0  # monotonic ns
        self.rng = random.Random(seed)
        self.lock = threading.Lock()

    def _extra(self) -> float:
        scale = self.p99_ms / math.log(100.0)
        return self.base_ms + (self.rng.expovariate(1.0 / scale) if scale > 0 else 0.0)

    def tcp(self) -> float:
        """A chunk's delay in ms: lost, it waits for the retransmission; in a stall, for its end."""
        with self.lock:
            delay = self._extra()
            if self.loss > 0 and self.rng.random() < self.loss:
                delay += self.rng.uniform(*RTO_MS)
            stalled = (self.stall_until - time.monotonic_ns()) / 1e6
            return max(delay, stalled + delay) if stalled > 0 else delay

    def datagram(self):
        """A datagram's delay in ms, or None when it is lost."""
        with self.lock:
            if not self.udp or self.stall_until > time.monotonic_ns():
                return None
            if self.loss > 0 and self.rng.random() < self.loss:
                return None
            return self._extra()


class Datagrams:
    """The link's datagrams on the listening port's number: from the connecting side to the
    target's port, and the target's answers back to the address they came from."""

    def __init__(self, port: int, target_port: int, delay: Jitter, log):
        self.delay, self.log, self.target = delay, log, ("127.0.0.1", target_port)
        self.near = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.near.bind(("127.0.0.1", port))
        self.far = {}  # the connecting side's address -> the socket that speaks for it
        self.queue = []  # (due ns, count, socket, address, data, mark, got)
        self.count = 0
        self.ready = threading.Condition()
        threading.Thread(target=self._read, args=(self.near, None), daemon=True).start()
        threading.Thread(target=self._write, daemon=True).start()

    def _far_for(self, source):
        with self.ready:
            far = self.far.get(source)
            if far is None:
                far = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                far.bind(("127.0.0.1", 0))
                self.far[source] = far
                threading.Thread(target=self._read, args=(far, source), daemon=True).start()
            return far

    def _read(self, sock, back_to):
        while True:
            try:
                data, source = sock.recvfrom(65536)
            except OSError:
                return
            got = time.monotonic_ns()
            if back_to is None:
                out, where, mark = self._far_for(source), self.target, "u>"
            else:
                out, where, mark = self.near, back_to, "u<"
            delay = self.delay.datagram()
            if delay is None:
                self._log(mark, got, None, data)
                continue
            with self.ready:
                self.count += 1
                heapq.heappush(self.queue, (got + int(delay * 1e6), self.count, out, where, data, mark, got))
                self.ready.notify()

    def _write(self):
        while True:
            with self.ready:
                while not self.queue:
                    self.ready.wait()
                wait = (self.queue[0][0] - time.monotonic_ns()) / 1e9
                if wait > 0:
                    self.ready.wait(wait)
                    continue
                _, _, out, where, data, mark, got = heapq.heappop(self.queue)
            try:
                out.sendto(data, where)
            except OSError:
                pass
            self._log(mark, got, time.monotonic_ns(), data)

    def _log(self, mark, got, sent, data):
        if self.log is not None:
            self.log.write(f"{mark} {got} {sent if sent is not None else '-'} {data.hex()}\n")


def linked_pairs(listener, target_port: int):
    """Each connection accepted on `listener`, with its own connection to the target: the
    pair (near, far), both without Nagle's delay, as the stations' own sockets are. A
    target that refuses is no pair: the accepted connection is closed."""
    while True:
        near, _ = listener.accept()
        try:
            far = socket.create_connection(("127.0.0.1", target_port))
        except OSError:
            near.close()
            continue
        for s in (near, far):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        yield near, far


def serve(listen_port: int, target_port: int, delay: Jitter, log_path):
    log = open(log_path, "a", buffering=1) if log_path else None
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(4)
    port = listener.getsockname()[1]
    Datagrams(port, target_port, delay, log)
    print(f"PROXY {port}", flush=True)
    for near, far in linked_pairs(listener, target_port):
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
    parser.add_argument("--loss", type=float, default=0.0, help="chance that a chunk or datagram is lost")
    parser.add_argument("--no-udp", action="store_true", help="drop every datagram")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log")
    options = parser.parse_args()
    delay = Jitter(options.base, options.p99, options.seed, options.loss, not options.no_udp)
    threading.Thread(target=serve, daemon=True, args=(options.listen, options.target, delay, options.log)).start()
    for line in sys.stdin:  # ends when the caller closes our stdin (or kills us)
        words = line.split()
        if len(words) != 2:
            continue
        with delay.lock:
            if words[0] in ("p99", "base", "loss"):
                setattr(delay, {"p99": "p99_ms", "base": "base_ms", "loss": "loss"}[words[0]], float(words[1]))
            elif words[0] == "udp":
                delay.udp = words[1] == "on"
            elif words[0] == "stall":
                delay.stall_until = time.monotonic_ns() + int(float(words[1]) * 1e9)
            else:
                continue
        print("OK", flush=True)


if __name__ == "__main__":
    main()


def end_proxy(process):
    """Ends a proxy started by a test: its stdin closed, then killed and waited for."""
    try:
        process.stdin.close()
    except OSError:
        pass
    process.kill()
    process.wait()


class ProxyProcess:
    """The proxy run from a test or a benchmark: `port` is where to connect; `packets()` are
    the packets it has passed one way, as (received ns, sent ns, 20 bytes)."""

    def __init__(self, folder, target_port: int, base_ms: float = 0.0, p99_ms: float = 0.0, seed: int = 1,
                 loss: float = 0.0, udp: bool = True):
        import subprocess
        from pathlib import Path
        self.log_path = Path(folder) / "proxy.log"
        self.process = subprocess.Popen(
            [sys.executable, "-m", "lonvar_e2e.jitter_proxy", "0", str(target_port), "--base", str(base_ms),
             "--p99", str(p99_ms), "--loss", str(loss), "--seed", str(seed), "--log", str(self.log_path)]
            + ([] if udp else ["--no-udp"]),
            cwd=Path(__file__).resolve().parents[1], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PROXY "):
            self.stop()
            raise AssertionError(f"the jitter proxy did not start: {line!r}")
        self.port = int(line.split()[1])

    def _tell(self, line: str):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "OK"

    def set_jitter(self, p99_ms: float):
        self._tell(f"p99 {p99_ms}")

    def set_loss(self, loss: float):
        self._tell(f"loss {loss}")

    def set_udp(self, on: bool):
        self._tell(f"udp {'on' if on else 'off'}")

    def stall(self, seconds: float):
        self._tell(f"stall {seconds}")

    def packets(self, direction=">"):
        """TCP packets (direction `>` or `<`) or datagrams (`u>`, `u<`): (received ns, sent
        ns or None when dropped, bytes)."""
        out = []
        if not self.log_path.exists():
            return out
        for line in self.log_path.read_text().splitlines():
            mark, got, sent, data = line.split()
            if mark == direction:
                out.append((int(got), None if sent == "-" else int(sent), bytes.fromhex(data)))
        return out

    def stop(self):
        end_proxy(self.process)
