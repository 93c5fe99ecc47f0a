"""One Lonvar station under test: its folder, Wine prefix, display, program and driver."""

import shutil
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import prefix as wineprefix
from .display import Display
from .driver import Driver, DriverError
from .lines import end_process
from .paths import driver_exe, lonvar_exe
from .wait import DEFAULT_TIMEOUT, wait_until

MAIN_CLASS = "LonvarClass"
DIALOG_CLASS = "#32770"
SS_ICON = 0x3


@dataclass
class Box:
    """A message box or dialog of the program, as a person sees it."""
    hwnd: int
    caption: str
    texts: list = field(default_factory=list)     # its static texts, in order
    buttons: dict = field(default_factory=dict)   # button text -> control id
    icon: bool = False                            # shows an icon (a box's warning sign, say)

    def __str__(self):
        return f"[{self.caption}] texts={self.texts} buttons={list(self.buttons)} icon={self.icon}"


class Station:
    def __init__(self, folder: Path, prefix: Path, display: Display):
        self.folder = folder
        self.prefix = prefix
        self.display = display
        self.app_dir = folder / "app"
        self.app_dir.mkdir()
        self.exe = self.app_dir / "lonvar.exe"
        shutil.copyfile(lonvar_exe(), self.exe)
        self.env = wineprefix.wine_env(prefix, display.name)
        self.process = None
        self.process_start_args = {}
        self.main = None
        self.startup_seconds = None
        self._driver = None
        self._started_at = None

    # ---- files ----

    @property
    def config_path(self) -> Path:
        return self.app_dir / "lonvar.cfg"

    def read_config(self) -> bytes:
        return self.config_path.read_bytes()

    def write_config(self, data: bytes):
        self.config_path.write_bytes(data)

    # ---- the prefix, before start ----

    def set_windows_version(self, name: str):
        self._before_start("set the Windows version")
        wineprefix.set_windows_version(self.prefix, name)
        wineprefix.stop_wineserver(self.prefix)

    def map_com_port(self, number: int, path: str):
        self._before_start("map a COM port")
        wineprefix.map_com_port(self.prefix, number, path)
        wineprefix.stop_wineserver(self.prefix)

    def _before_start(self, what: str):
        # Changing the prefix's registry ends its Wine server, and with it the driver and
        # the program: a test that did so after starting them would lose them silently.
        assert self.process is None and self._driver is None, f"{what} before the station starts"

    # ---- the program ----

    def start(self, preexec_fn=None):
        """Start lonvar.exe from its folder, as a person double-clicking it.

        The driver is started first and must have answered before lonvar.exe starts: the
        prefix's boot (Wine's server and services) is then awaited by the ping, with its own
        deadline and message, and never counted against the deadline of a later command such
        as `find`; lonvar.exe starts into a booted prefix. A caller that gives a preexec_fn
        (a private /dev, a file size limit) arranges the boot itself, before or after the
        program as it needs."""
        assert self.process is None, "the station is already started"
        if preexec_fn is None:
            self.driver  # noqa: B018 (started, and answering, before the program)
        self._log = open(self.folder / "lonvar.log", "wb")
        self._started_at = time.monotonic()
        self.process = subprocess.Popen([*wineprefix.WINE, str(self.exe.name)], cwd=self.app_dir, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                                        preexec_fn=preexec_fn)
        return self

    @property
    def driver(self) -> Driver:
        if self._driver is None:
            self._driver = Driver(driver_exe(), self.env, self.folder / "driver.log")
        return self._driver

    def main_window(self, timeout=DEFAULT_TIMEOUT) -> int:
        """Wait for the main window to be shown and return its handle."""
        if self.main is None:
            try:
                self.main = self.driver.find_main(int(timeout * 1000))
            except DriverError as failure:
                raise DriverError(f"{failure}\n{self._program_report()}") from None
            if self.startup_seconds is None and self._started_at is not None:
                self.startup_seconds = time.monotonic() - self._started_at
        return self.main

    def _program_report(self) -> str:
        """Whether lonvar.exe runs, and what Wine wrote to its log: a program that never
        started (Wine's loader failing to start it) is then told from one slow to show."""
        if self.process is None:
            return "lonvar.exe was not started"
        code = self.process.poll()
        state = "lonvar.exe running" if code is None else f"lonvar.exe ended with exit code {code}"
        log = (self.folder / "lonvar.log").read_text(errors="replace").strip()
        return f"{state}; its log: " + (log[-2000:] if log else "(empty)")

    def start_and_wait(self, timeout=DEFAULT_TIMEOUT) -> int:
        self.start()
        return self.main_window(timeout)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT) -> int:
        """Wait for lonvar.exe to end and return its exit code."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"lonvar.exe still running after {timeout:.0f} s; "
                                 f"windows: {self.describe()}") from None

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    # ---- what the window shows ----

    def text(self, control_id: int) -> str:
        return self.driver.item_text(self.main_window(), control_id)

    def wait_text(self, control_id: int, expected, timeout=DEFAULT_TIMEOUT) -> str:
        """Wait until control_id shows `expected` (a string, or a predicate on the text)."""
        test = expected if callable(expected) else (lambda t: t == expected)
        seen = []

        def probe():
            seen[:] = [self.text(control_id)]
            return test(seen[0])
        wait_until(probe, f"control {control_id} to show {expected!r}", timeout)
        return seen[0]

    def controls(self, hwnd=None) -> dict:
        """Controls of a window (the main window by default), by control id."""
        return {c.id: c for c in self.driver.controls(hwnd or self.main_window())}

    def focus_id(self) -> int:
        return self.driver.focus(self.main_window())[1]

    def wait_until_focus(self, control_id: int, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.focus_id() == control_id, f"control {control_id} to have the focus", timeout)

    def boxes(self) -> list[Box]:
        """The program's open dialogs and message boxes, main window excepted."""
        out = []
        for w in self.driver.windows():
            if w.cls != DIALOG_CLASS:
                continue
            box = Box(w.hwnd, w.caption)
            for c in self.driver.controls(w.hwnd):
                if not c.visible:
                    continue
                if c.cls.lower() == "button":
                    box.buttons[c.text.replace("&", "")] = c.id
                elif c.cls.lower() == "static" and c.style & 0x1F == SS_ICON:
                    box.icon = box.icon or self.driver.has_icon(w.hwnd, c.id)
                elif c.cls.lower() == "static" and c.text:
                    box.texts.append(c.text)
            out.append(box)
        return out

    def wait_box(self, caption: str, text=None, timeout=DEFAULT_TIMEOUT) -> Box:
        """Wait for a box with this caption (and, if given, this text among its statics)."""
        def probe():
            for box in self.boxes():
                if box.caption == caption and (text is None or text in box.texts):
                    return box
            return None
        return wait_until(probe, f"a box [{caption}] {text or ''}", timeout)

    def wait_box_gone(self, box: Box, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.driver.alive(box.hwnd), f"box [{box.caption}] to close", timeout)

    def press_button(self, box: Box, text: str):
        """Click a box's button by its text, as a person does."""
        assert text in box.buttons, f"no button {text!r} in {box}"
        self.driver.click(box.hwnd, box.buttons[text])

    def barrier(self, hwnd: int, button_id: int, timeout=DEFAULT_TIMEOUT):
        """Wait until the program's window thread has handled every message posted to it
        so far (clicks, keys), and the messages that handling them posted in turn.

        A button of window hwnd is given a pushed look by a posted message, which is handled
        only after all that was posted before it. Two rounds: the character messages that
        the message loop makes from key strokes are posted while the first round is queued.
        Fails if the window is gone meanwhile."""
        for _ in range(2):
            self.driver.mark(hwnd, button_id, True)
            wait_until(lambda: self.driver.marked(hwnd, button_id),
                       f"the window thread to catch up (button {button_id} of {hwnd:x})", timeout)
            self.driver.mark(hwnd, button_id, False)
            wait_until(lambda: not self.driver.marked(hwnd, button_id),
                       f"button {button_id} of {hwnd:x} to look released", timeout)

    def describe(self) -> str:
        """Everything the program shows now: for failure reports."""
        if self._driver is None or self._driver.process.poll() is not None:
            return "(no driver running)"
        lines = []
        try:
            for w in self.driver.windows():
                lines.append(f"window {w.hwnd:x} [{w.caption}] class={w.cls} enabled={w.enabled} rect={w.rect}")
                for c in self.driver.controls(w.hwnd):
                    lines.append(f"    {c.id:5d} {c.cls:10s} {c.text!r} visible={c.visible} enabled={c.enabled}")
        except Exception as exc:
            lines.append(f"(reading the windows failed: {exc})")
        return "\n".join(lines) or "(no windows)"

    # ---- teardown ----

    def stop(self):
        """End everything this station started, by pid, and the prefix's Wine server."""
        try:
            if self._driver is not None:
                self._driver.stop()
            if self.process is not None:
                end_process(self.process, "lonvar.exe")
        finally:
            wineprefix.stop_wineserver(self.prefix)
            if self.process is not None:
                self._log.close()
