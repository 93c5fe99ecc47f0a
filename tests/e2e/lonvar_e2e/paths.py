"""Where the harness finds the program, the driver and its cache."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]


def lonvar_exe() -> Path:
    return Path(os.environ.get("LONVAR_EXE", REPO / "build/win/lonvar.exe"))


def driver_exe() -> Path:
    return Path(os.environ.get("LONVAR_DRIVER", REPO / "build/win/tests/e2e/driver/lonvar-driver.exe"))


def cache_dir() -> Path:
    """Holds the template Wine prefix, built once and shared by all test workers."""
    path = Path(os.environ.get("LONVAR_E2E_CACHE", REPO / "build/e2e-cache"))
    path.mkdir(parents=True, exist_ok=True)
    return path
