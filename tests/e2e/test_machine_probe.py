"""How this machine starts Wine. The set-up's check whether it runs 32-bit (i386) programs
decides whether 32-bit Wine is installed and the 32-bit exe run, so a probe that is no real
i386 program would silently skip those tests on every machine; and scripts/wine.sh starts
every Windows program in a memory layout where Wine can always start it."""

import os
import subprocess
from pathlib import Path

import pytest

from lonvar_e2e.paths import REPO
from lonvar_e2e.prefix import wine_processes

PROBE = REPO / "scripts/runs_i386.sh"


@pytest.mark.parametrize("runner, runs", [
    (["qemu-i386"], True),   # a machine that runs i386 programs, imitated by the emulator
    (["false"], False),      # a kernel that refuses them
])
def test_probe_is_a_real_i386_program(runner, runs):
    done = subprocess.run(["bash", str(PROBE), *runner], capture_output=True, timeout=60)
    assert (done.returncode == 0) == runs, done


def test_wine_starts_on_this_machine():
    """scripts/wine.sh starts Wine whatever this kernel runs: where it refuses i386
    programs, through the 64-bit loader, even with a wine32 left installed."""
    done = subprocess.run(["bash", str(REPO / "scripts/wine.sh"), "--version"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stdout.startswith("wine-"), done


# Windows' shared user data: one page at this address in every Windows process.
SHARED_USER_DATA = 0x7FFE0000


def _heap(pid: int):
    """(start, end) of the process's heap, or None."""
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        if line.endswith("[heap]"):
            start, end = line.split()[0].split("-")
            return int(start, 16), int(end, 16)
    return None


def test_wine_processes_leave_the_shared_user_data_address_free(station):
    """Wine's loader sits at a fixed address below the shared user data, and a randomized
    heap may start anywhere up to 1 GB above it, now and then over that page: such a
    process ends at once with exit code 1. Started through scripts/wine.sh, every loader
    process of the prefix (the driver and Wine's own services) has its heap right after
    the loader, below the page."""
    station.driver  # noqa: B018 (started: the prefix has booted)
    loaders = {}
    for line in wine_processes(station.prefix):
        pid = int(line.split()[0])
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            if exe.startswith("/usr/lib/wine/wine") and "wineserver" not in exe:
                loaders[line.split(None, 4)[4]] = _heap(pid)
        except OSError:
            continue  # ended meanwhile
    assert any("lonvar-driver.exe" in command for command in loaders), wine_processes(station.prefix)
    above = {command: heap for command, heap in loaders.items() if heap and heap[1] > SHARED_USER_DATA}
    assert not above, {command: f"{start:x}-{end:x}" for command, (start, end) in above.items()}
