"""Polling with a deadline: the only way a test waits for the program."""

import time

DEFAULT_TIMEOUT = 45.0


class WaitTimeout(AssertionError):
    pass


def wait_until(probe, what, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Call probe() until it returns something truthy and return that.

    On time-out, fail with `what` and the last value seen (or the last exception that
    probe raised), so the message says what the test was waiting for and what it saw.
    """
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if value:
                return value
            last = value
        except Exception as exc:  # the window may be half built or already gone
            last = exc
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout:.0f} s waiting for {what}; last seen: {last!r}")
        time.sleep(interval)
