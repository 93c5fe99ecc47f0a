#!/usr/bin/env python3
"""Checks that the code's includes run one way: front ends -> station core -> subsystems ->
settings record. A subsystem (keyer, peer, messages) names nothing above it and knows of the
settings only the record; no two folders include each other.

Three folders sit inside the layers they belong to and have rules of their own:
- src/station/link, the station's wing for the link (opening, its events and lifecycle,
  the silence watch, the extensions, the refusals, the link key's setup), may include the
  station core, the subsystems and the settings, never a front end: it is
  the station's half that speaks to the peer link, so it uses the core (the release, the
  console's panes, the relay) as the core uses it (the station's record holds the link's
  records; Open, Close and the relay call into the wing). The names it defines are link_
  names; peer_ names belong to src/peer (a station file that declares or defines a function
  named peer_ is reported too).
- The front ends' pure rules (src/windows/rules, src/linux/rules) are plain C++ built
  natively too, into the unit tests: they include the core and their own folder, never the
  front end's seams beside them nor a system header of the front end's system (Windows'
  headers; POSIX's sockets, terminals, files and threads, which lonvar-remote calls only
  through posix_calls).

The station core and its wing name no control: the dialogs' ids (resources/resource_ids.h)
belong to the Windows front end, which maps the station's meanings onto them; lonvar-remote
reads only the version from the resources.

Prints every violation and exits 1 when there is one."""
import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
WINDOWS_HEADER = re.compile(r'^(windows|winsock2?|ws2tcpip|mstcpip|commctrl|bcrypt|win[a-z]+)\.h$', re.I)
POSIX_HEADER = re.compile(r'^((sys|netinet|arpa|linux)/.*|(unistd|poll|termios|netdb|fcntl|pthread|signal|dirent|pty)\.h)$')
# A function declared or defined at file scope (a line that starts with its type) whose name
# is a peer_ name: under src/station, against the rule on names.
PEER_FUNCTION = re.compile(r'^(?:[A-Za-z_][\w:<>,]*[\s*&]+)+(peer_\w+)\s*\(', re.M)
# The system headers each rules folder must not include.
SYSTEM_FORBIDDEN = {"windows/rules": WINDOWS_HEADER, "linux/rules": POSIX_HEADER}

# What each folder may include besides itself.
ALLOWED = {
    "settings": set(),
    "keyer": {"settings/settings_record.h"},
    "peer": {"settings/settings_record.h"},
    "messages": {"settings/settings_record.h", "keyer/keyer_protocol.h"},  # tokens become keyer bytes
    "station": {"station/link", "keyer", "peer", "messages", "settings"},
    "station/link": {"station", "keyer", "peer", "messages", "settings"},
    "windows": {"station", "station/link", "keyer", "peer", "messages", "settings", "resources", "windows/rules"},
    "linux": {"station", "station/link", "keyer", "peer", "messages", "settings", "resources/version.h", "linux/rules"},
    "windows/rules": {"station", "station/link", "keyer", "peer", "messages", "settings", "resources"},
    "linux/rules": {"station", "station/link", "keyer", "peer", "messages", "settings"},
    "resources": set(),
}


# Folders two parts deep that the rules above know by name.
SUBFOLDERS = {"station/link", "windows/rules", "linux/rules"}


def folder_of(relative):
    """A path's folder below src: its first part, or its first two for the folders of
    SUBFOLDERS."""
    parts = relative.parts
    if len(parts) > 2 and f"{parts[0]}/{parts[1]}" in SUBFOLDERS:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def allowed(folder, target):
    if "/" not in target:
        return True  # a file beside the includer (resources' own .rc pieces)
    target_folder = folder_of(Path(target))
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
        if folder.split("/", 1)[0] == "station":
            for name in PEER_FUNCTION.findall(text):
                violations.append(f"{path.relative_to(SRC.parent)}: names a function {name} (peer_ names belong to src/peer)")
        forbidden = SYSTEM_FORBIDDEN.get(folder)
        if forbidden is not None:
            for target in SYSTEM_INCLUDE.findall(text):
                if forbidden.match(target):
                    violations.append(f"{path.relative_to(SRC.parent)}: includes <{target}> (the rules build natively)")
    for a, b in sorted(edges):
        if a < b and (b, a) in edges:
            violations.append(f"src/{a} and src/{b} include each other")
    for line in violations:
        print(line)
    if violations:
        print(f"{len(violations)} include(s) or name(s) against the layers", file=sys.stderr)
        return 1
    print("includes run one way: front ends -> station -> subsystems -> settings record")
    return 0


if __name__ == "__main__":
    sys.exit(main())
