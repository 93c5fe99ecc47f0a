"""A TCP proxy that passes a link's bytes at once, except during a stall: told "stall S" on
its stdin, it holds every byte of both directions for S seconds from then, and delivers
what it held in order when the stall ends, as a network that stalls does (TCP keeps the
bytes; they only come late).

    python3 -m lonvar_e2e.stall_proxy LISTEN_PORT TARGET_PORT

It prints "PROXY <port>" once it listens, serves one connection after another, answers
"OK" to each stall, and ends when stdin closes."""

import socket
import sys
import threading
import time

from lonvar_e2e.jitter_proxy import end_proxy, linked_pairs


class Stall:
    def __init__(self):
        self.until = 0.0
        self.lock = threading.Lock()

    def hold(self):
        """Wait while a stall lasts."""
        while True:
            with self.lock:
                left = self.until - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(left, 0.01))


def forward(source, sink, stall):
    while True:
        try:
            chunk = source.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        stall.hold()
        try:
            sink.sendall(chunk)
        except OSError:
            break
    for s in (sink, source):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, target_port, stall):
    for near, far in linked_pairs(listener, target_port):
        threading.Thread(target=forward, args=(near, far, stall), daemon=True).start()
        threading.Thread(target=forward, args=(far, near, stall), daemon=True).start()


def main():
    listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(4)
    stall = Stall()
    threading.Thread(target=serve, args=(listener, target_port, stall), daemon=True).start()
    print(f"PROXY {listener.getsockname()[1]}", flush=True)
    for line in sys.stdin:
        words = line.split()
        if len(words) == 2 and words[0] == "stall":
            with stall.lock:
                stall.until = time.monotonic() + float(words[1])
            print("OK", flush=True)


if __name__ == "__main__":
    main()


class StallProxy:
    """The proxy run from a test: `port` is where to connect; `stall(seconds)` starts a stall
    and returns its start (time.monotonic())."""

    def __init__(self, target_port: int):
        import subprocess
        from pathlib import Path
        self.process = subprocess.Popen(
            [sys.executable, "-m", "lonvar_e2e.stall_proxy", "0", str(target_port)],
            cwd=Path(__file__).resolve().parents[1], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PROXY "):
            self.stop()
            raise AssertionError(f"the stall proxy did not start: {line!r}")
        self.port = int(line.split()[1])

    def stall(self, seconds: float) -> float:
        started = time.monotonic()
        self.process.stdin.write(f"stall {seconds}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "OK"
        return started

    def stop(self):
        end_proxy(self.process)
