"""A logoff or shutdown ends lonvar.exe as Exit does: the key let go first."""

import subprocess

from lonvar_e2e.console import open_with_keyer
from lonvar_e2e.keyer import KEY_DOWN, RELEASE
from lonvar_e2e.peer import TUNE, KeyerSim

# Tune off, pause off, paddle state 0, clear, PTT off.


def test_the_session_ending_with_tune_on_releases_the_key_and_ends_the_program(station, keyer_sims):
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    hwnd = open_with_keyer(station, sim)
    station.driver.click(hwnd, TUNE)
    start = len(sim.wait_received(lambda b: b.endswith(KEY_DOWN), "key down (0B 01)"))

    # Wine's own end of the session: every window is asked whether the session may end,
    # then told that it ends.
    subprocess.run(["wine", "wineboot", "--end-session"], env=station.env, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sim.wait_received(lambda b: b[start:].startswith(RELEASE), "the release (" + RELEASE.hex(" ") + ")")
    assert station.wait_exit() == 0
    state = sim.state()
    assert (state["tune"], state["ptt"]) == ("0", "0"), state
