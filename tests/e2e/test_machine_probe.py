"""The set-up's check whether this machine runs 32-bit (i386) programs: it decides whether
32-bit Wine is installed and the 32-bit exe run, so a probe that is no real i386 program
would silently skip those tests on every machine."""

import subprocess

import pytest

from lonvar_e2e.paths import REPO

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
