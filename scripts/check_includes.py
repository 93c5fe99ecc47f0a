#!/usr/bin/env python3
"""Checks that the code's includes run one way: front ends -> station core -> subsystems ->
settings record. A subsystem (keyer, peer, messages) names nothing above it and knows of the
settings only the record; no two folders include each other. The Windows program's rules
(src/windows/rules) are plain C++ built natively too: they include the core and each other,
never the Win32 glue beside them nor a system header of Windows. Prints every violation and
exits 1 when there is one."""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
WINDOWS_HEADER = re.compile(r'^(windows|winsock2?|ws2tcpip|mstcpip|commctrl|bcrypt|win[a-z]+)\.h$', re.I)

# What each folder may include besides itself.
ALLOWED = {
    "settings": set(),
    "keyer": {"settings/settings_record.h"},
    "peer": {"settings/settings_record.h"},
    "messages": {"settings/settings_record.h"},
    "station": {"keyer", "peer", "messages", "settings", "resources"},
    "windows": {"station", "keyer", "peer", "messages", "settings", "resources"},
    "linux": {"station", "keyer", "peer", "messages", "settings", "resources"},
    "windows/rules": {"station", "keyer", "peer", "messages", "settings", "resources"},
    "resources": set(),
}


def folder_of(relative):
    """A path's folder below src: its first part, or windows/rules for the rules library."""
    parts = relative.parts
    if len(parts) > 2 and parts[0] == "windows" and parts[1] == "rules":
        return "windows/rules"
    return parts[0]


def allowed(folder, target):
    if "/" not in target:
        return True  # a file beside the includer (resources' own .rc pieces)
    target_folder = target.split("/", 1)[0]
    if folder == "windows/rules":
        return target.startswith("windows/rules/") or target_folder in ALLOWED[folder]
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
        folder = folder_of(path.relative_to(SRC))
        text = path.read_text(errors="replace")
        for target in INCLUDE.findall(text):
            if "/" in target:
                edges.add((folder.split("/", 1)[0], target.split("/", 1)[0]))
            if not allowed(folder, target):
                violations.append(f"{path.relative_to(SRC.parent)}: includes {target}")
        if folder == "windows/rules":
            for target in SYSTEM_INCLUDE.findall(text):
                if WINDOWS_HEADER.match(target):
                    violations.append(f"{path.relative_to(SRC.parent)}: includes <{target}> (the rules build natively)")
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
