#!/usr/bin/env python3
"""Checks that the code's includes run one way: front ends -> station core -> subsystems ->
settings record. A subsystem (keyer, peer, messages) names nothing above it and knows of the
settings only the record; no two folders include each other. Prints every violation and
exits 1 when there is one."""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# What each folder may include besides itself.
ALLOWED = {
    "settings": set(),
    "keyer": {"settings/settings_record.h"},
    "peer": {"settings/settings_record.h"},
    "messages": {"settings/settings_record.h"},
    "station": {"keyer", "peer", "messages", "settings", "resources"},
    "windows": {"station", "keyer", "peer", "messages", "settings", "resources"},
    "linux": {"station", "keyer", "peer", "messages", "settings", "resources"},
    "resources": set(),
}


def allowed(folder, target):
    if "/" not in target:
        return True  # a file beside the includer (resources' own .rc pieces)
    target_folder = target.split("/", 1)[0]
    rules = ALLOWED.get(folder)
    if rules is None:
        return False
    return target_folder == folder or target_folder in rules or target in rules


def main():
    violations = []
    edges = set()
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".rc"}:
            continue
        folder = path.relative_to(SRC).parts[0]
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            if "/" in target:
                edges.add((folder, target.split("/", 1)[0]))
            if not allowed(folder, target):
                violations.append(f"{path.relative_to(SRC.parent)}: includes {target}")
    for a, b in sorted(edges):
        if a < b and (b, a) in edges:
            violations.append(f"src/{a} and src/{b} include each other")
    for line in violations:
        print(line)
    if violations:
        print(f"{len(violations)} include(s) against the direction of the layers", file=sys.stderr)
        return 1
    print("includes run one way: front ends -> station -> subsystems -> settings record")
    return 0


if __name__ == "__main__":
    sys.exit(main())
