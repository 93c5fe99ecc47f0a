"""lonvar-remote's transmit log, read as a status page or a spreadsheet reads it: the header,
then one CSV line per transmission."""

import csv

from .wait import wait_until

HEADER = ["start", "end", "seconds", "cause", "operator", "address", "ended_by"]


def log_rows(path) -> list[dict]:
    """The lines of the log at `path` (none while it does not exist), each by field name."""
    if not path.exists():
        return []
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == HEADER, rows[:1]
    return [dict(zip(HEADER, row)) for row in rows[1:]]


def wait_rows(path, count: int, timeout=45.0) -> list[dict]:
    """The log's lines once it holds at least `count`."""
    return wait_until(lambda: (lambda rows: rows if len(rows) >= count else None)(log_rows(path)),
                      f"{count} lines in the transmit log", timeout)
