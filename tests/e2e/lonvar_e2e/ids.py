"""The program's dialog, control and icon ids, read from the header that lonvar.rc and the
code share (src/resources/resource_ids.h), so a renumbered control is renumbered for the
tests too. Every `#define NAME number` of the header becomes a name of this module:
`ids.IDC_OPEN_CLOSE`, `ids.IDD_SETUP`..."""

import re
from pathlib import Path

from .paths import REPO

HEADER = REPO / "src/resources/resource_ids.h"

_DEFINE = re.compile(r"^\s*#\s*define\s+([A-Z][A-Z0-9_]*)\s+(\d+)\s*(?:/[*/].*)?$")


def read_header(path: Path) -> dict[str, int]:
    """Every plain `#define NAME number` of a header, in the order written."""
    found = {}
    for line in path.read_text().splitlines():
        match = _DEFINE.match(line)
        if match:
            found[match.group(1)] = int(match.group(2))
    if not found:
        raise RuntimeError(f"no ids found in {path}")
    return found


def publish(namespace: dict, names: dict, header: Path):
    """Make every name read from `header` a name of the module whose globals are `namespace`;
    a name the header does not define is an AttributeError that says which header was read."""
    namespace.update(names)

    def missing(name):
        raise AttributeError(f"{name} is not defined in {header}")
    namespace["__getattr__"] = missing


ALL = read_header(HEADER)
publish(globals(), ALL, HEADER)
