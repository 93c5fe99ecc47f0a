"""Headless Chromium from Debian, driven over its DevTools protocol: a page opened, a
script's value read, a screenshot taken, as a person's browser shows the page.

Each Browser has its own profile folder, and Chromium picks its own free debugging port
(`--remote-debugging-port=0`, read back from the profile's DevToolsActivePort), so tests
running side by side never meet. The protocol's WebSocket is spoken here with the
standard library only."""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest

from .lines import end_process
from .wait import DEFAULT_TIMEOUT, wait_until


def chromium() -> str:
    found = shutil.which("chromium")
    if found is None:
        pytest.fail("chromium is not installed (bash scripts/setup.sh installs it)", pytrace=False)
    return found


class _WebSocket:
    """A WebSocket client of the smallest kind: text frames out (masked), whole messages in."""

    def __init__(self, url: str, timeout: float):
        assert url.startswith("ws://"), url
        host_port, path = url[len("ws://"):].split("/", 1)
        host, port = host_port.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the browser closed its debugging socket during the handshake")
            head += chunk
        head, self._held = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise AssertionError(f"the browser refused the debugging socket: {head[:200]!r}")

    def _exactly(self, count: int) -> bytes:
        while len(self._held) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the browser closed its debugging socket")
            self._held += chunk
        out, self._held = self._held[:count], self._held[count:]
        return out

    def send(self, text: str):
        data = text.encode()
        mask = os.urandom(4)
        length = len(data)
        if length < 126:
            head = struct.pack("!BB", 0x81, 0x80 | length)
        elif length < 65536:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, length)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, length)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self, timeout: float) -> str:
        self.sock.settimeout(timeout)
        message = b""
        while True:
            first, second = self._exactly(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._exactly(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._exactly(8))[0]
            data = self._exactly(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise AssertionError("the browser closed its debugging socket")
            if opcode in (0x9, 0xA):   # ping, pong: nothing to do for a client this small
                continue
            message += data
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Browser:
    """One headless Chromium with one page. `open(url)` loads it; `evaluate(js)` returns the
    script's value; `screenshot(path)` saves what the page shows."""

    def __init__(self, folder: Path, width: int = 1100, height: int = 900):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        profile = folder / "profile"
        self._log = open(folder / "chromium.log", "wb")
        self.process = subprocess.Popen(
            [chromium(), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
             "--disable-sync", "--disable-component-update", "--disable-default-apps", "--mute-audio",
             "--hide-scrollbars", f"--user-data-dir={profile}", "--remote-debugging-address=127.0.0.1",
             "--remote-debugging-port=0", f"--window-size={width},{height}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, process_group=0)
        active = profile / "DevToolsActivePort"

        def port():
            if self.process.poll() is not None:
                raise AssertionError(f"chromium ended with {self.process.returncode}; see {folder / 'chromium.log'}")
            lines = active.read_text().split("\n") if active.exists() else []
            return int(lines[0]) if lines and lines[0].strip() else None
        self.port = wait_until(port, "chromium's debugging port", timeout=60)

        def page_socket():
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as answer:
                pages = [t for t in json.load(answer) if t.get("type") == "page"]
            return pages[0]["webSocketDebuggerUrl"] if pages else None
        self._ws = _WebSocket(wait_until(page_socket, "chromium's page", timeout=60), DEFAULT_TIMEOUT)
        self._next_id = 0
        self.console: list[str] = []    # what the page wrote to its console, and its errors
        self.call("Runtime.enable")
        self.call("Log.enable")

    def call(self, method: str, timeout: float = DEFAULT_TIMEOUT, **params):
        self._next_id += 1
        ask = self._next_id
        self._ws.send(json.dumps({"id": ask, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"chromium gave no answer to {method} within {timeout:.0f} s")
            message = json.loads(self._ws.receive(left))
            if message.get("id") == ask:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message.get("result", {})
            self._note(message)

    def _note(self, event: dict):
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", a.get("description"))) for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            self.console.append("exception: " + json.dumps(params.get("exceptionDetails", {}))[:500])
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self.console.append(f"{entry.get('level')}: {entry.get('text')}")

    def open(self, url: str):
        self.call("Page.navigate", url=url)
        wait_until(lambda: self.evaluate("document.readyState") == "complete" and self.evaluate("location.href") == url,
                   f"the page {url} loaded")

    def evaluate(self, expression: str):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def text(self, selector: str) -> str | None:
        return self.evaluate(f"(e => e === null ? null : e.textContent)(document.querySelector({json.dumps(selector)}))")

    def screenshot(self, path: Path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        path.write_bytes(base64.b64decode(data))

    def close(self):
        try:
            self._ws.close()
        except OSError:
            pass
        # Chromium's helpers (renderer, GPU, zygote) are in its process group.
        def group(sig):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                pass
        end_process(self.process, "chromium", lambda: group(signal.SIGTERM))
        group(signal.SIGKILL)
        self._log.close()


@pytest.fixture
def browser_factory(tmp_path):
    """Makes headless browsers, each with its own profile folder under the test's folder;
    ends them all afterwards."""
    made = []

    def make(name="browser") -> Browser:
        made.append(Browser(tmp_path / name))
        return made[-1]

    yield make
    for browser in made:
        browser.close()
