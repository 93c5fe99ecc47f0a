"""The keyer does what the operator asked, at every moment: a linked station's message
reaches its own keyer whole, and Clear lets go of whatever keys the transmitter."""

from lonvar_e2e.peer import (CONTROL_POINT, KEY_CHAR, M1, NETWORK_STATUS, OVERRIDE, SERVER, KeyerSim, TestPeer,
                             free_port, start_station)

PTT_ON, PTT_OFF = b"\x18\x01", b"\x18\x00"


def test_a_linked_control_points_message_reaches_its_own_keyer_whole(station_factory, keyer_sims):
    """Longer than the keyer's queue: the player waits for the local queue as for the
    peer's, so nothing is refused on the way and the PTT-off arrives at both."""
    body = b"CQ TEST " * 10
    station = station_factory("control-point")
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    hwnd = start_station(station, SERVER | OVERRIDE | CONTROL_POINT, port, sim,
                         messages=(b"[P]" + body + b"[N]",) + (b"",) * 5)
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    start = len(sim.received())

    station.driver.click(hwnd, M1)
    keyed = b""
    while len(keyed) < len(body) + 4:
        packet = peer.packet()
        if packet[1] == KEY_CHAR:
            keyed += packet[2:3]
    assert keyed == PTT_ON + body + PTT_OFF
    log = sim.wait_received(lambda b: b[start:].endswith(PTT_OFF), "the message's PTT-off (18 00)")
    assert log[start:] == PTT_ON + body + PTT_OFF, log[start:].hex(" ")
    peer.close()
