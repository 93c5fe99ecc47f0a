"""A private X display per test: Xvfb picks a free display number itself."""

import os
import select
import subprocess
import time
from pathlib import Path

from .lines import end_process


class Display:
    def __init__(self, log: Path):
        read_fd, write_fd = os.pipe()
        self._log = open(log, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        os.close(write_fd)
        try:
            self.name = ":" + self._read_number(read_fd)
        except Exception:
            self.stop()
            raise
        finally:
            os.close(read_fd)

    def _read_number(self, fd, timeout=60.0) -> str:
        deadline = time.monotonic() + timeout
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise RuntimeError(f"Xvfb did not report its display number within {timeout:.0f} s")
            chunk = os.read(fd, 64)
            if not chunk:
                raise RuntimeError(f"Xvfb ended before it was ready (exit {self.process.wait()})")
            text += chunk
        return text.decode().strip()

    def shows(self, title: str) -> bool:
        """Whether a window with this title is on the display, as the X server knows it:
        asked without Wine, so it can be told while a Wine process does not answer."""
        done = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.name],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        return f'"{title}"' in done.stdout

    def screenshot(self, path: Path) -> bool:
        done = subprocess.run(["import", "-window", "root", "-display", self.name, str(path)],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return done.returncode == 0

    def stop(self):
        try:
            end_process(self.process, f"Xvfb {getattr(self, 'name', '')}".strip(), self.process.terminate)
        finally:
            self._log.close()
