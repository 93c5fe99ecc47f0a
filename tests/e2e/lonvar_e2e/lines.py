"""Talk with a helper process one line at a time (the driver, the keyer simulator): a
command line out on its stdin, answer lines back from its stdout. Every write and read has a
deadline, and a failure says what was awaited, for how long, and what became of the process
(still running, or ended with its exit code), so a wedged helper is told from a dead one."""

import os
import select
import subprocess
import time


class LineChannel:
    def __init__(self, process: subprocess.Popen, name: str, error=RuntimeError, context=None):
        self.process = process
        self.name = name
        self.error = error
        self.context = context  # optional: more to say when the helper fails (a text)
        self.answers = 0  # lines read so far: "no answer to its first command" is worth saying
        # Once a wait has failed, a late answer may still come and would be taken for the
        # answer to the next command: the channel is then out of step and says so instead.
        self.failed = None
        self._buffer = b""
        self._in = process.stdin.fileno()
        self._out = process.stdout.fileno()
        # Writes wait in select with a deadline, never in write() itself.
        os.set_blocking(self._in, False)

    def state(self) -> str:
        code = self.process.poll()
        if code is None:
            return f"{self.name} (pid {self.process.pid}) still running, {self.answers} answer(s) read so far"
        return f"{self.name} (pid {self.process.pid}) ended with exit code {code}"

    def fail(self, what: str):
        self.failed = what
        more = ""
        if self.context is not None:
            try:
                more = self.context()
            except Exception as exc:  # the report must not hide the failure it reports
                more = f"(could not say more: {exc})"
        raise self.error(f"{what}; {self.state()}" + (f"\n{more}" if more else ""))

    def _in_step(self, what: str):
        if self.failed is not None:
            raise self.error(f"{self.name} is not asked for {what}: it failed earlier ({self.failed})")

    def send(self, line: str, timeout: float, what: str):
        self._in_step(what)
        data = (line + "\n").encode()
        deadline = time.monotonic() + timeout
        while data:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([], [self._in], [], left)[1]:
                self.fail(f"{self.name} took no {what} within {timeout:.0f} s")
            try:
                data = data[os.write(self._in, data):]
            except BlockingIOError:
                continue
            except (BrokenPipeError, OSError):
                self.process.poll()
                self.fail(f"{self.name} cannot take {what}: its input is closed")

    def read_line(self, timeout: float, what: str) -> str:
        """The next answer line (without its line end), waiting at most `timeout` seconds."""
        self._in_step(what)
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._out], [], [], left)[0]:
                self.fail(f"{self.name} gave no {what} within {timeout:.0f} s")
            chunk = os.read(self._out, 65536)
            if not chunk:
                try:
                    self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
                self.fail(f"{self.name} closed its output before {what}")
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        self.answers += 1
        return line.decode("utf-8", "replace").rstrip("\r")


def end_process(process: subprocess.Popen, name: str, polite=None, timeout: float = 10.0):
    """End a helper by its pid: first `polite()` (ask it to quit) if given, then, if it is
    still there after `timeout` seconds, SIGKILL, waiting at most as long again."""
    if process.poll() is None and polite is not None:
        try:
            polite()
            process.wait(timeout=timeout)
        except Exception:  # a helper that cannot be asked is ended below all the same
            pass
    if process.poll() is None:
        process.kill()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"{name} (pid {process.pid}) did not end within {timeout:.0f} s "
                               f"of SIGKILL") from None
