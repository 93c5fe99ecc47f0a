"""Broken and hostile input from the network: the link stays in step and the window
stays responsive."""

import random
import threading
import time

from lonvar_e2e.peer import (CONVERSE, ECHO_CHAR, ECHO_LINE, HEARTBEAT, NETWORK_STATUS, OPEN_CLOSE, OVERRIDE,
                             PING, PONG, SERVER, TestPeer, free_port, packet, start_station)


def test_pieces_bunches_bad_magic_unknown_codes_and_garbage(station):
    port = free_port()
    start_station(station, SERVER | OVERRIDE | CONVERSE, port)
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")

    split = packet(ECHO_CHAR, ord("A"))
    peer.send(split[:13])
    time.sleep(0.3)  # pacing only: gives the station a chance to read the first piece alone
    peer.send(split[13:])
    peer.send(b"".join(packet(ECHO_CHAR, ord(c)) for c in "BCD"))
    peer.send(packet(ECHO_CHAR, ord("X"), magic=0xA4) + packet(ECHO_CHAR, ord("X"), magic=0x00))
    peer.send(b"".join(packet(code, ord("Y")) for code in (36, 44, 45, 46, 47, 50, 54, 0, 255)))
    noise = random.Random(4)
    garbage = bytearray(noise.randbytes(20 * 50))
    for at in range(0, len(garbage), 20):
        garbage[at] = noise.choice([b for b in range(256) if b != 0xA5])
    peer.send(bytes(garbage))
    peer.send(packet(ECHO_CHAR, ord("E")))
    peer.send_packet(PING, 9)

    assert peer.wait_packet(PONG)[2] == 9
    station.wait_text(ECHO_LINE, "ABCDE")
    peer.close()


def test_a_flooding_peer_leaves_the_window_responsive(station):
    port = free_port()
    hwnd = start_station(station, SERVER | OVERRIDE | CONVERSE, port)
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")

    # As fast as loopback takes them: more packets than the station handles in seconds.
    flood = b"".join(packet(PONG, i % 2) for i in range(40000))
    flooder = threading.Thread(target=peer.send, args=(flood,))
    flooder.start()
    try:
        for _ in range(5):
            station.barrier(hwnd, OPEN_CLOSE, timeout=20)  # posted messages still get their turn
    finally:
        flooder.join()
    assert station.text(HEARTBEAT) in ("+", " ")
    peer.send_packet(PONG, 200)  # the flood ended on an odd value: this one shows "+"
    peer.send_packet(PING, 201)
    assert peer.wait_packet(PONG, 201, timeout=120)[2] == 201
    assert station.text(HEARTBEAT) == "+"
    peer.close()
    station.wait_text(NETWORK_STATUS, "Connection Closed")
