"""A Server-Sent Events stream read as a browser reads it: lonvar-remote's /events, over
HTTP/1.1 with its chunked transfer coding taken off, every `data:` line a message."""

import json
import socket
import time


class EventStream:
    """GET `path` from host:port; `messages()` are the JSON messages received so far, each
    with the monotonic time it came (`read()` takes what has come in meanwhile)."""

    def __init__(self, host: str, port: int, path: str = "/events"):
        self.sock = socket.create_connection((host, port), timeout=30)
        self.sock.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}\r\nAccept: text/event-stream\r\n\r\n".encode())
        self._raw = b""
        self._body = b""
        self.head = None          # the status line and headers, once they came
        self._chunked = False
        self._text = b""          # the event text not yet a whole line
        self.received: list[tuple[float, dict]] = []

    def read(self, wait: float = 0.2):
        """Take in what has come within `wait` seconds."""
        self.sock.settimeout(wait)
        try:
            chunk = self.sock.recv(65536)
        except TimeoutError:
            return
        if not chunk:
            raise AssertionError("the station closed the event stream")
        self._raw += chunk
        if self.head is None:
            if b"\r\n\r\n" not in self._raw:
                return
            self.head, self._raw = self._raw.split(b"\r\n\r\n", 1)
            self._chunked = b"transfer-encoding: chunked" in self.head.lower()
        if self._chunked:
            while b"\r\n" in self._raw:
                size_line, rest = self._raw.split(b"\r\n", 1)
                size = int(size_line.split(b";")[0], 16)
                if len(rest) < size + 2:
                    break
                self._text += rest[:size]
                self._raw = rest[size + 2:]
        else:
            self._text, self._raw = self._text + self._raw, b""
        *lines, self._text = self._text.split(b"\n")
        now = time.monotonic()
        self.received += [(now, json.loads(line[len(b"data: "):])) for line in lines if line.startswith(b"data: ")]

    def messages(self) -> list[dict]:
        self.read()
        return [message for _, message in self.received]

    def close(self):
        self.sock.close()
