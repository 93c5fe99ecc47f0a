"""The two Windows builds of lonvar.exe that ship: 64-bit (build/win) and 32-bit
(build/win32), with what tells them apart."""

import os
from dataclasses import dataclass
from pathlib import Path

import pytest

from .ids import read_header
from .paths import REPO, lonvar_exe
from .pe_file import MACHINE_AMD64, MACHINE_I386
from .prefix import WINE32_LOADER, runs_32bit

VERSION_HEADER = REPO / "src/resources/version.h"


@dataclass(frozen=True)
class Build:
    name: str               # as in the release zip's name: win64, win32
    machine: int            # PE machine type
    tool_prefix: str        # of the MinGW-w64 binutils that read it
    oldest_subsystem: tuple  # highest PE subsystem version the oldest Windows of it accepts

    @property
    def exe(self) -> Path:
        if self.name == "win64":
            return lonvar_exe()
        return Path(os.environ.get("LONVAR_EXE32", REPO / "build/win32/lonvar.exe"))


# 64-bit Windows starts at XP x64 and Server 2003 (5.2); 32-bit at Windows 2000 (5.0).
WIN64 = Build("win64", MACHINE_AMD64, "x86_64-w64-mingw32", (5, 2))
WIN32 = Build("win32", MACHINE_I386, "i686-w64-mingw32", (5, 0))
BUILDS = (WIN64, WIN32)

# Why a test that runs the 32-bit exe under Wine is skipped; conftest counts these skips
# in one line of the summary.
NO_32BIT_KERNEL = "this machine's kernel cannot run 32-bit (i386) programs, 32-bit Wine among them"


def require_runnable(build: Build) -> Build:
    """The build, for a test that runs its exe under Wine: fails when it is not built or
    32-bit Wine is missing where it could run; skips the 32-bit exe on a machine whose
    kernel refuses every 32-bit program (its file checks run there all the same)."""
    if not build.exe.exists():
        pytest.fail(f"not built: {build.exe} (bash scripts/build.sh)", pytrace=False)
    if build.machine == MACHINE_I386:
        if not runs_32bit():
            pytest.skip(NO_32BIT_KERNEL)
        if not WINE32_LOADER.exists():
            pytest.fail("32-bit Wine (wine32:i386) is missing: bash scripts/setup.sh", pytrace=False)
    return build


def release_version() -> tuple:
    """(major, minor, patch) from src/resources/version.h."""
    numbers = read_header(VERSION_HEADER)
    return tuple(numbers[f"LONVAR_VERSION_{part}"] for part in ("MAJOR", "MINOR", "PATCH"))


def main_window_caption() -> str:
    """The main window's caption: the program's name and its major.minor version."""
    major, minor, _ = release_version()
    return f"Lonvar {major}.{minor}"
