"""A ControlPoint watches its link: lonvar.exe as ControlPoint (Client), lonvar-remote as
RemoteSide (Server). Frozen (SIGSTOP), lonvar-remote beats no more, and the ControlPoint's
status leaves "Connected to server." within a few seconds; killed, lonvar-remote is gone,
and lonvar.exe connects again by itself, one pane line per try, once a new lonvar-remote
listens on the port."""

import signal
import time

from lonvar_e2e.keyer import KEY_DOWN, KeyerSim
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, TUNE, TYPING_PANE, free_port, start_station
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

QUICK = "Link: quick release agreed"


def test_a_frozen_remote_reads_silent_and_a_new_one_is_linked_again_by_itself(
        keyer_sims, remote_factory, station_factory):  # noqa: F811
    port = free_port()
    remote, _ = start_remote(remote_factory, keyer_sims, "server", port)
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    remote.wait_line("log", QUICK)

    remote.process.send_signal(signal.SIGSTOP)
    frozen = time.monotonic()
    try:
        cp.wait_text(NETWORK_STATUS, lambda text: text != "Connected to server.", timeout=15)
        silent_after = time.monotonic() - frozen
        assert cp.text(NETWORK_STATUS) == "Link silent"
    finally:
        remote.process.send_signal(signal.SIGKILL)
        remote.process.send_signal(signal.SIGCONT)
    remote.process.wait()
    cp.wait_text(TYPING_PANE, lambda text: "Link down: connecting again in" in text)

    again, rs_sim = start_remote(remote_factory, keyer_sims, "server", port, name="remote-again")
    cp.wait_text(NETWORK_STATUS, "Connected to server.", timeout=60)
    again.wait_line("log", QUICK)
    start = len(rs_sim.received())
    cp.driver.click(hwnd, TUNE)
    rs_sim.wait_received(lambda b: KEY_DOWN in b[start:], "tune over the new link")
    pane = cp.text(TYPING_PANE)
    print(f"\nstatus left 'Connected to server.' {silent_after:.2f} s after the freeze; "
          f"tries: {pane.count('Link down: connecting again in')}")
    assert silent_after < 6, f"the status read connected for {silent_after:.2f} s of silence"
