"""A Converse station's keyer has its PTT and key outputs off while the link lasts; when the
link ends they come back, and what the peer left keying must be let go of first."""

from lonvar_e2e.keyer import KEY_DOWN, LEFT_CONTACT, RELEASE, pins
from lonvar_e2e.peer import (CONVERSE, KEY_CHAR, NETWORK_STATUS, PADDLE, PING, PONG, TUNE_CODE, TestPeer,
                             start_server_with_keyer)

# Tune off, pause off, paddle state 0, clear, PTT off, in this order and before anything else.
# The factory pin configuration (tone and port 1) written back when the link ends.
OUTPUTS_BACK = pins(6)


def assert_key_up(sim):
    state = sim.command("state")
    for pair in ("tune=0", "ptt=0", "peer_paddle=0", "key_out=0", "ptt_out=0"):
        assert f" {pair} " in f" {state} ", state


def test_a_converse_link_that_ends_lets_go_before_the_outputs_come_back(keyer_sims, station_factory):
    station, sim, port = start_server_with_keyer(station_factory, keyer_sims, CONVERSE, "converse")
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")

    # The peer's key down and left contact reach the muted keyer, and its letters wait in
    # the station's queue while the keyer holds.
    peer.send_packet(TUNE_CODE, 1)
    peer.send_packet(PADDLE, 2)
    log = sim.wait_received(lambda b: KEY_DOWN in b and LEFT_CONTACT in b, "key down and the left contact")
    start = max(log.rindex(KEY_DOWN), log.rindex(LEFT_CONTACT)) + 2
    # The keyer keys (its sidetone follows), but neither its key outputs nor PTT do.
    state = sim.state()
    assert (state["key_down"], state["key_out"], state["ptt_out"]) == ("1", "0", "0"), state
    sim.command("hold on")
    letters = b"CQ CQ DE TEST " * 4
    for byte in letters:
        peer.send_packet(KEY_CHAR, byte)
    peer.send_packet(PING, 1)
    peer.wait_packet(PONG, 1)               # all of it has reached the station

    peer.close()
    log = sim.wait_received(lambda b: OUTPUTS_BACK in b[start:], "the outputs back (09 06)")
    back = log.index(OUTPUTS_BACK, start)
    assert RELEASE in log[start:back], log[start:].hex(" ")
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    sim.command("hold off")
    assert_key_up(sim)

    # The next peer's first letter comes right after: none of the old ones was left
    # waiting to go out on the air.
    peer = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    peer.send_packet(KEY_CHAR, ord("K"))
    log = sim.wait_received(lambda b: b.endswith(b"K"), "the next peer's letter")
    assert not set(letters) & set(log[back:-1]), log[back:].hex(" ")
    peer.close()
