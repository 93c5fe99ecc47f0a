"""Two Converse stations: typed text shows at the other end, paddle letters are keyed by
the other station's keyer, whose PTT and key ports are off while linked."""

import pytest

from lonvar_e2e.keyer import LOAD_FRAME_START
from lonvar_e2e.peer import (CLIENT, CONVERSE, ECHO_LINE, LOCAL_KEYER_STATUS, NETWORK_STATUS, OVERRIDE, SERVER,
                             TYPING_PANE, KeyerSim, free_port, start_station)

# Paddle and serial echo on; PTT, tone and both ports on.
DEFAULTS = bytes([0x44, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x0F, 0])
LINKED = DEFAULTS[:13] + bytes([0x0F & 0xF2]) + DEFAULTS[14:]


def test_converse_stations_exchange_typed_text_and_paddle_letters(keyer_sims, station_factory):
    a, b = station_factory("server"), station_factory("client")
    sim_a, sim_b = KeyerSim(a.folder, "--fast"), KeyerSim(b.folder, "--fast")
    keyer_sims.extend([sim_a, sim_b])
    port = free_port()
    hwnd_a = start_station(a, SERVER | OVERRIDE | CONVERSE, port, sim_a, keyer_defaults=DEFAULTS)
    a.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    hwnd_b = start_station(b, CLIENT | CONVERSE, port, sim_b, keyer_defaults=DEFAULTS)
    a.wait_text(NETWORK_STATUS, "Connected to Client.")
    b.wait_text(NETWORK_STATUS, "Connected to server.")

    # Each keyer is loaded with its ports off while the stations are linked.
    for sim in (sim_a, sim_b):
        sim.wait_received(lambda log: LOAD_FRAME_START + LINKED in log, "the block with PTT and ports off")

    a.driver.type(hwnd_a, "ge om")
    b.wait_text(ECHO_LINE, "GE OM")
    b.driver.type(hwnd_b, "r r")
    a.wait_text(ECHO_LINE, "R R")

    start = len(sim_b.received())
    sim_a.command("paddlesend TEST")
    sim_b.wait_received(lambda log: b"TEST" in log[start:], "the paddle letters")
    a.wait_text(TYPING_PANE, lambda t: t.endswith("TEST"))
