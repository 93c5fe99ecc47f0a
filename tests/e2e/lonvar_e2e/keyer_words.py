"""The keyer's words, read from the header that the program's keyer code speaks them from
(src/keyer/keyer_protocol.h), so a byte the program changes is changed for the tests too.
Every constant of the header becomes a name of this module: a byte or a count as an int
(`keyer_words.cmd_tune`, `keyer_words.load_frame_length`), a byte sequence as bytes
(`keyer_words.release_sequence`). The keyer simulator keeps its own table: it checks the
program from outside, and the tests check what reached it."""

import re
from pathlib import Path

from .ids import publish
from .paths import REPO

HEADER = REPO / "src/keyer/keyer_protocol.h"

_COMMENT = re.compile(r"//[^\n]*")
_VALUE = re.compile(r"inline\s+constexpr\s+(?:std::uint8_t|std::size_t|int)\s+([a-z_][a-z0-9_]*)\s*=\s*([^;{}]+);")
_SEQUENCE = re.compile(r"inline\s+constexpr\s+std::uint8_t\s+([a-z_][a-z0-9_]*)\s*\[\]\s*=\s*\{([^}]*)\};")


def _term(text: str, known: dict, path: Path) -> int:
    text = text.strip()
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", text):
        return int(text, 0)
    if text in known and isinstance(known[text], int):
        return known[text]
    raise RuntimeError(f"{path}: cannot read {text!r}: neither a number nor a name defined above it")


def read_header(path: Path) -> dict:
    """Every constant and byte sequence of the header, in the order written. A value is a
    number, or names and numbers added together; a sequence lists numbers or names."""
    text = _COMMENT.sub("", path.read_text())
    found = {}
    for match in sorted([*_VALUE.finditer(text), *_SEQUENCE.finditer(text)], key=lambda m: m.start()):
        name, body = match.group(1), match.group(2)
        if match.re is _VALUE:
            found[name] = sum(_term(part, found, path) for part in body.split("+"))
        else:
            found[name] = bytes(_term(part, found, path) for part in body.split(",") if part.strip())
    if not found:
        raise RuntimeError(f"no keyer words found in {path}")
    return found


ALL = read_header(HEADER)
publish(globals(), ALL, HEADER)
