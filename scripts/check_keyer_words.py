#!/usr/bin/env python3
"""Checks that the keyer's bytes are spelled in one place, src/keyer/keyer_protocol.h, and
everywhere else by their names there:

1. In the keyer's own code and the message tokens (src/keyer, src/messages), every byte on
   the wire is the keyer's: no byte-sized hex literal there except as the value of a named
   constant.
2. Anywhere under src, no byte-sized hex literal among the arguments of a call that hands
   the keyer bytes (keyer_write and the queue and writer helpers), nor in the braces of a
   byte array (a sequence written out for the port).
3. The end-to-end tests (tests/e2e) spell no keyer command as a bytes escape (\\x01 to
   \\x1f); they take those bytes from the harness (lonvar_e2e/keyer_words.py reads the
   header). Packets and config images are built with bytes([...]) and are not concerned.

Comments and strings are left out of the C++ checks. Prints every finding and exits 1
when there is one. An optional argument names another checkout to check."""
import re
import sys
from pathlib import Path

HEADER = Path("src/keyer/keyer_protocol.h")
KEYER_FOLDERS = ("src/keyer", "src/messages")
# A byte-sized hex literal (a wider one is a mask or a count, never a keyer byte).
HEX = re.compile(r"\b0[xX][0-9A-Fa-f]{1,2}[uU]?\b|'\\x[0-9A-Fa-f]{1,2}'")
# A named constant's value (or an enumerator's): the one hex literal of its line.
NAMED = re.compile(r"^\s*(?:(?:inline|static|constexpr|const)\s+)+[\w:<>]+\s+\w+\s*=\s*0[xX][0-9A-Fa-f]+[uU]?\s*;"
                   r"|^\s*\w+\s*=\s*0[xX][0-9A-Fa-f]+\s*,?\s*(?://.*)?$")
WRITE_CALL = re.compile(r"\b(keyer_write|keyer_queue_char|keyer_queue_item|keyer_queue_waiting|write_bytes|"
                        r"switch_written|send_if_changed|send_pair_if_changed|send_switch_if_changed)\s*\(")
BYTE_ARRAY = re.compile(r"std::uint8_t\s+(?:\(&\s*)?\w+\s*\)?\s*\[[^\]]*\]\s*=\s*\{[^}]*\}")
# In a bytes literal of the e2e tests: an escape of a keyer command byte.
COMMAND_ESCAPE = re.compile(r"""\bb[rR]?(["'])(?:(?!\1).)*?\\x(?:0[1-9A-Fa-f]|1[0-9A-Fa-f])""")


def code_only(text: str) -> str:
    """The text with comments, strings and character literals other than '\\x..' blanked,
    lines kept where they were."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_at(code: str, at: int) -> str:
    """From `at` to the end of the call that opens there (its parentheses balanced)."""
    depth, j = 0, code.index("(", at)
    for k in range(j, len(code)):
        depth += {"(": 1, ")": -1}.get(code[k], 0)
        if depth == 0:
            return code[at:k + 1]
    return code[at:]


def check(root: Path) -> list[str]:
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in {".h", ".cpp"} or path.relative_to(root) == HEADER:
            continue
        relative = path.relative_to(root).as_posix()
        code = code_only(path.read_text(errors="replace"))
        if relative.startswith(KEYER_FOLDERS):
            for number, line in enumerate(code.splitlines(), 1):
                if HEX.search(line) and not NAMED.match(line):
                    found.append(f"{relative}:{number}: a keyer byte spelled bare: {line.strip()}")
        for call in WRITE_CALL.finditer(code):
            text = statement_at(code, call.start())
            if HEX.search(text):
                number = code.count("\n", 0, call.start()) + 1
                found.append(f"{relative}:{number}: bytes for the keyer spelled bare: {' '.join(text.split())}")
        for array in BYTE_ARRAY.finditer(code):
            if HEX.search(array.group(0)):
                number = code.count("\n", 0, array.start()) + 1
                found.append(f"{relative}:{number}: a byte sequence spelled bare: {' '.join(array.group(0).split())}")
    for path in sorted((root / "tests/e2e").rglob("*.py")):
        if path.name == "keyer_words.py":
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if COMMAND_ESCAPE.search(line):
                found.append(f"{path.relative_to(root)}:{number}: a keyer command spelled as an escape: {line.strip()}")
    return found


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    found = check(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} keyer byte(s) spelled outside {HEADER}: use its names")
        return 1
    print(f"keyer bytes spelled only in {HEADER}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
