"""The harness's driver against a prefix whose desktop process does not answer.

A Wine process's first window call loads the display driver, which waits, without a time
limit, until the prefix's desktop process (explorer.exe /desktop) answers a message. The
driver makes that call while it starts, before its first answer and before lonvar.exe
starts; its later commands then never wait on the desktop process. A driver that left it
to its first `find` stayed silent, with the program's window up, whenever the desktop
process did not answer at that moment: stopping it here makes that moment certain."""

import os
import signal
from contextlib import contextmanager

from lonvar_e2e import config as cfg
from lonvar_e2e import ids
from lonvar_e2e.builds import main_window_caption
from lonvar_e2e.prefix import wine_processes
from lonvar_e2e.wait import wait_until


@contextmanager
def stopped(prefix, name):
    """Every process of the prefix whose command holds `name`, stopped (SIGSTOP) for the
    duration, and let go again after it."""
    pids = [int(line.split()[0]) for line in wine_processes(prefix) if name in line]
    assert pids, f"no {name} runs in the prefix: {wine_processes(prefix)}"
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        for pid in pids:
            os.kill(pid, signal.SIGCONT)


def test_the_driver_finds_the_window_while_the_desktop_process_does_not_answer(station):
    station.write_config(cfg.image())
    station.start()
    # Watched on the X server itself: the driver's first window call must come after.
    wait_until(lambda: station.display.shows(main_window_caption()), "the main window on the X display")
    with stopped(station.prefix, "explorer.exe"):
        main = station.main_window()
        assert station.driver.alive(main)
    # Let go, the desktop process serves the program again, and the driver reads it.
    station.wait_text(ids.IDC_LOCAL_KEYER_STATUS, "Local Zentor Closed")
