"""The two Windows builds of lonvar.exe that ship: 64-bit (build/win) and 32-bit
(build/win32), with what tells them apart."""

import os
from dataclasses import dataclass
from pathlib import Path

from .ids import read_header
from .paths import REPO, lonvar_exe
from .pe_file import MACHINE_AMD64, MACHINE_I386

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


def release_version() -> tuple:
    """(major, minor, patch) from src/resources/version.h."""
    numbers = read_header(VERSION_HEADER)
    return tuple(numbers[f"LONVAR_VERSION_{part}"] for part in ("MAJOR", "MINOR", "PATCH"))
