"""Wine prefixes: one template per session, a cheap copy per test, registry settings."""

import fcntl
import functools
import os
import shutil
import subprocess
import time
from pathlib import Path

from .paths import REPO, cache_dir

# How every Windows program is started: scripts/wine.sh picks the Wine loader that this
# machine runs (Debian's `wine`, or the 64-bit loader where 32-bit programs cannot run).
WINE = ["bash", str(REPO / "scripts/wine.sh")]
# The 32-bit Wine loader (wine32:i386); without it Wine cannot start a 32-bit exe at all.
WINE32_LOADER = Path("/usr/lib/wine/wine")

WINE_ENV = {
    # Wine's errors only: a program that Wine cannot start (a DLL not found, an address it
    # cannot map) then says why in its log, which the failure report shows.
    "WINEDEBUG": "-all,err+all",
    # No Mono or Gecko: the program needs neither and Wine would look for them.
    "WINEDLLOVERRIDES": "mscoree=;mshtml=",
}

# Files that Wine only reads once a prefix is built; a test's copy links to them instead of
# copying some 700 MB per test. Everything else (registry, ini files) is a real copy.
_SHARED_SUFFIXES = {".dll", ".exe", ".drv", ".sys", ".ocx", ".tlb", ".cpl", ".acm", ".ax",
                    ".ds", ".msstyles", ".nls", ".ttf", ".ttc", ".fon", ".mui", ".vxd", ".com"}


def wine_env(prefix: Path, display: str | None = None) -> dict:
    env = dict(os.environ, WINEPREFIX=str(prefix), **WINE_ENV)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def _run(args, env, timeout=120, check=True):
    try:
        done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"{' '.join(map(str, args))} did not end within {timeout:.0f} s "
                           f"(prefix {env.get('WINEPREFIX')})") from None
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, args))} failed ({done.returncode}): {done.stderr[-2000:]}")
    return done


@functools.cache
def runs_32bit() -> bool:
    """Whether this machine's kernel runs 32-bit (i386) programs, 32-bit Wine among them."""
    return subprocess.run(["bash", str(REPO / "scripts/runs_i386.sh")], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60).returncode == 0


def wine32_usable() -> bool:
    return runs_32bit() and WINE32_LOADER.exists()


def _wine_version() -> str:
    """Wine's version, and whether its 32-bit half is in use: a prefix made without it has
    no 32-bit system DLLs, and once it is installed `wine` runs even `reg` as a 32-bit
    program, which then fails in such a prefix."""
    version = _run([*WINE, "--version"], dict(os.environ), timeout=60).stdout.strip()
    return version + (" with wine32" if wine32_usable() else "")


def _prefix_processes(prefix: Path):
    """(/proc entry, command line's words) of each Linux process of this prefix (those
    whose WINEPREFIX is it)."""
    wanted = f"WINEPREFIX={prefix}".encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if wanted not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            words = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue  # ended meanwhile, or not ours to read
        yield entry, words


def wine_process_running(prefix: Path, program: bytes) -> int | None:
    """The pid of the process of this prefix that runs `program` (e.g. b"lonvar.exe"), or
    None. The process the harness started may be another one: `wine.sh` itself, or a
    loader that hands the program on (as start.exe does for Debian's `wine`)."""
    for entry, words in _prefix_processes(prefix):
        if words[0].lower().endswith(program.lower()):
            return int(entry.name)
    return None


def wine_processes(prefix: Path) -> list[str]:
    """The Linux processes of this prefix, one line each: pid, state, seconds alive, what it
    waits in, command. For failure reports: a driver that never answered is then told apart
    from one whose loader (`start.exe`) has not started it yet, and a `wineboot` or Wine
    server that has not finished shows."""
    try:
        ticks = os.sysconf("SC_CLK_TCK")
        uptime = float(Path("/proc/uptime").read_text().split()[0])
    except (OSError, ValueError):
        return []
    found = []
    for entry, words in _prefix_processes(prefix):
        try:
            stat = (entry / "stat").read_text()
            fields = stat[stat.rindex(")") + 2:].split()
            alive = uptime - int(fields[19]) / ticks
            waits = (entry / "wchan").read_text().strip() or "-"
        except (OSError, ValueError, IndexError):
            continue  # ended meanwhile
        command = b" ".join(words).decode(errors="replace").strip()
        found.append(f"{entry.name} {fields[0]} {alive:.0f}s {waits} {command}")
    return found


def stop_wineserver(prefix: Path) -> None:
    """Kill every Wine process of this prefix and wait for its server to end. (Both end at
    once when no server runs.)"""
    env = wine_env(prefix)
    _run(["wineserver", "-k"], env, timeout=60, check=False)
    _run(["wineserver", "-w"], env, timeout=60, check=False)


def _lock(file, what: str, timeout: float):
    """flock with a deadline: another worker may hold it while it builds the template."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            if time.monotonic() >= deadline:
                raise RuntimeError(f"timed out after {timeout:.0f} s waiting for {what}") from None
            time.sleep(0.2)


def template_prefix() -> Path:
    """The session's template prefix, built once; a file lock makes parallel workers share it."""
    cache = cache_dir()
    template = cache / "prefix-template"
    stamp = template / ".lonvar-template"
    version = _wine_version()
    with open(cache / "prefix-template.lock", "w") as lock:
        _lock(lock, f"the lock {lock.name} (another worker building the template prefix)", 600)
        if stamp.exists() and stamp.read_text() == version:
            return template
        shutil.rmtree(template, ignore_errors=True)
        building = cache / "prefix-template.building"
        shutil.rmtree(building, ignore_errors=True)
        env = wine_env(building)
        _run([*WINE, "wineboot", "-i"], env, timeout=300)
        # Without a window manager Wine stalls about 2 s on every box, dialog close and exit
        # unless its windows are unmanaged.
        _run([*WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"], env)
        _run(["wineserver", "-w"], env, timeout=120, check=False)
        (building / ".lonvar-template").write_text(version)
        building.rename(template)
        return template


def _link_or_copy(src, dst):
    if Path(src).suffix.lower() in _SHARED_SUFFIXES:
        try:
            os.link(src, dst)
            return dst
        except OSError:
            pass
    return shutil.copy2(src, dst)


def clone_prefix(dest: Path) -> Path:
    shutil.copytree(template_prefix(), dest, symlinks=True, copy_function=_link_or_copy)
    return dest


def reg_add(prefix: Path, key: str, name: str, value: str) -> None:
    """Set a string value in the prefix's registry (the prefix's server must be restarted
    before the program starts for it to take effect: see stop_wineserver)."""
    _run([*WINE, "reg", "add", key, "/v", name, "/d", value, "/f"], wine_env(prefix))


def set_windows_version(prefix: Path, name: str) -> None:
    """Make Wine report another Windows version to programs: winxp, win7, win8, win10..."""
    reg_add(prefix, r"HKCU\Software\Wine", "Version", name)


def map_com_port(prefix: Path, number: int, path: str) -> None:
    """Make COM<number> of the prefix open `path` (a pty of the keyer simulator, say)."""
    reg_add(prefix, r"HKLM\Software\Wine\Ports", f"COM{number}", path)
