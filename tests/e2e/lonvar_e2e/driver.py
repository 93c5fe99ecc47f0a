"""Client of lonvar-driver.exe: one command line out, one answer line back."""

import re
import subprocess
from dataclasses import dataclass

from .lines import LineChannel, end_process
from .prefix import WINE, wine_processes

_ESCAPES = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r", "|": "|"}


def escape(text: str) -> str:
    out = []
    for ch in text:
        if ch in "\\|":
            out.append("\\" + ch)
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    return "".join(out)


def unescape(text: str) -> str:
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" and len(m.group(1)) == 3
                  else _ESCAPES.get(m.group(1), m.group(1)), text)


def _fields(record: str) -> list[str]:
    """Split a record at the '|' that are not escaped, then unescape each field."""
    fields, current, i = [], "", 0
    while i < len(record):
        if record[i] == "\\" and i + 1 < len(record):
            current += record[i:i + 2]
            i += 2
            continue
        if record[i] == "|":
            fields.append(unescape(current))
            current = ""
        else:
            current += record[i]
        i += 1
    fields.append(unescape(current))
    return fields


@dataclass
class Window:
    hwnd: int
    pid: int
    cls: str
    caption: str
    enabled: bool
    style: int
    exstyle: int
    rect: tuple  # screen x, y, width, height


@dataclass
class Control:
    hwnd: int
    id: int
    cls: str
    text: str
    style: int
    exstyle: int
    visible: bool
    enabled: bool
    rect: tuple  # x, y, width, height in pixels of the parent's client area

    @property
    def centre(self):
        x, y, w, h = self.rect
        return x + w // 2, y + h // 2


class DriverError(RuntimeError):
    pass


def _prefix_report(prefix) -> str:
    """What runs in the prefix when the driver fails: whether its loader still waits for
    the prefix's boot, whether wineboot has ended, whether the desktop process (explorer.exe)
    runs or is stopped, whether lonvar.exe runs."""
    if not prefix:
        return ""
    lines = wine_processes(prefix)
    return "processes of the prefix (pid state age wait command):\n    " + "\n    ".join(lines or ["(none)"])


class Driver:
    """lonvar-driver.exe in the station's prefix. It is started before lonvar.exe and must
    answer a ping first: then the prefix has booted (Wine's server and services are up), the
    driver has connected to the prefix's desktop (explorer.exe) and reads its commands, none
    of which waits on the desktop process again. A driver that stops answering is reported
    as such, with the command it was given and whether it still runs."""

    # Seconds for the driver's first answer: it includes booting the prefix's Wine, which
    # on a loaded two-core machine has been seen to take some 40 s, and starting its desktop.
    FIRST_ANSWER = 120.0

    def __init__(self, exe, env, log_path, ping=True):
        """`ping=False` skips the first answer: only start_stress.py uses it, to replay the
        old start order in which the driver's first command was `find`."""
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen([*WINE, str(exe)], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self._log)
        prefix = env.get("WINEPREFIX")
        self._channel = LineChannel(self.process, "lonvar-driver.exe", DriverError,
                                    context=lambda: _prefix_report(prefix))
        if not ping:
            return
        try:
            answer = self.request("ping", timeout=self.FIRST_ANSWER, what="first answer (ping)")
        except DriverError:
            self.stop()
            raise
        if answer != "pong":
            self.stop()
            raise DriverError(f"the driver answered its ping with {answer!r}")

    def request(self, *fields, timeout=60.0, what=None) -> str:
        what = what or f"answer to {fields[0]}"
        self._channel.send("\t".join(str(f) for f in fields), 30.0, f"the command {fields[0]}")
        answer = self._channel.read_line(timeout, what)
        status, _, payload = answer.partition("\t")
        if status != "OK":
            raise DriverError(f"{' '.join(map(str, fields))}: {unescape(payload)}")
        return payload

    # ---- typed commands ----

    def find_main(self, timeout_ms: int) -> int:
        return int(self.request("find", timeout_ms, timeout=timeout_ms / 1000 + 30), 16)

    def windows(self) -> list[Window]:
        out = []
        for rec in filter(None, self.request("windows").split("\t")):
            h, pid, cls, cap, en, st, ex, x, y, w, hh = _fields(rec)
            out.append(Window(int(h, 16), int(pid), cls, cap, en == "1", int(st, 16), int(ex, 16),
                              (int(x), int(y), int(w), int(hh))))
        return out

    def controls(self, hwnd: int) -> list[Control]:
        out = []
        for rec in filter(None, self.request("controls", f"{hwnd:x}").split("\t")):
            h, cid, cls, text, st, ex, vis, en, x, y, w, hh = _fields(rec)
            out.append(Control(int(h, 16), int(cid), cls, text, int(st, 16), int(ex, 16), vis == "1",
                               en == "1", (int(x), int(y), int(w), int(hh))))
        return out

    def base_units(self, face: str, points: int) -> tuple[int, int]:
        x, y = _fields(self.request("baseunits", face, points))
        return int(x), int(y)

    def text_width(self, face: str, points: int, text: str) -> int:
        """The pixels `text` takes in the dialog font `face` at `points`."""
        return int(self.request("textwidth", face, points, text))

    def text(self, hwnd: int) -> str:
        return unescape(self.request("text", f"{hwnd:x}"))

    def item_text(self, hwnd: int, control_id: int) -> str:
        return unescape(self.request("item", f"{hwnd:x}", control_id))

    def focus(self, hwnd: int) -> tuple[int, int, str]:
        """(focus hwnd, its control id, its class) in the thread of hwnd."""
        control, _active = self.request("focus", f"{hwnd:x}").split("\t")
        h, cid, cls = _fields(control)
        return int(h, 16), int(cid), cls

    def click(self, hwnd: int, control_id: int, at: tuple[int, int] | None = None):
        """Left click at the centre of a control, or at thousandths (x, y) of its size."""
        if at is None:
            self.request("click", f"{hwnd:x}", control_id)
        else:
            self.request("click", f"{hwnd:x}", control_id, at[0], at[1])

    def bm_click(self, hwnd: int, control_id: int):
        self.request("bmclick", f"{hwnd:x}", control_id)

    def right_click(self, hwnd: int, x: int, y: int) -> tuple[int, int, str]:
        """Right click at a client point; returns the window that received it."""
        h, cid, cls = _fields(self.request("rclick", f"{hwnd:x}", x, y))
        return int(h, 16), int(cid), cls

    def type(self, hwnd: int, text: str):
        self.request("type", f"{hwnd:x}", escape(text))

    def key(self, hwnd: int, name: str):
        """Press a named key into the control that has the focus in hwnd's thread."""
        self.request("key", f"{hwnd:x}", name)

    def key_to(self, hwnd: int, name: str):
        """Press a named key with the key messages addressed to hwnd itself."""
        self.request("keyto", f"{hwnd:x}", name)

    def close_box(self, hwnd: int):
        self.request("close", f"{hwnd:x}")

    def has_icon(self, hwnd: int, control_id: int) -> bool:
        return self.request("hasicon", f"{hwnd:x}", control_id) == "1"

    def alive(self, hwnd: int) -> bool:
        return self.request("alive", f"{hwnd:x}") == "1"

    def mark(self, hwnd: int, control_id: int, pushed: bool):
        self.request("mark", f"{hwnd:x}", control_id, int(pushed))

    def marked(self, hwnd: int, control_id: int) -> bool:
        return self.request("marked", f"{hwnd:x}", control_id) == "1"

    def stop(self):
        def quit():
            self._channel.send("quit", 5.0, "quit")
            self.process.stdin.close()
        try:
            end_process(self.process, "lonvar-driver.exe", quit)
        finally:
            self._log.close()
