"""The key obeys its operator between releases too: what a Clear, a backspace, a break-in,
a message's open token, a keyer plugged in again mid-link, a lost keyer port or a stranger
at the port leaves keyed (or keys) at a station. lonvar-remote or lonvar.exe, the keyer simulator,
a test peer."""

import os
import struct

import pytest

from lonvar_e2e import config, link_auth
from lonvar_e2e.console import open_with_keyer, play, wait_wire
from lonvar_e2e.keyer import (CLEAR_PTT_OFF, EXTENDED_SET, HANDSHAKE, KEYER_BACKSPACE, KEY_UP, LEFT_CONTACT,
                              LOAD_FRAME_END, PADDLE_RELEASED, PTT_OFF, PTT_ON, RELEASE, RIGHT_CONTACT)
from lonvar_e2e.keyer import keyer_factory  # noqa: F401 (fixture)
from lonvar_e2e.peer import (BACKSPACE, CLEAR_CODE, CONTROL_POINT, CONVERSE, HELLO, KEY_CHAR, LOAD_DEFAULTS,
                             LOCAL_KEYER_STATUS, NETWORK_STATUS, OPEN_CLOSE, OVERRIDE, PADDLE, PING, PONG, STATUS,
                             REMOTE_PADDLE, SERVER, TUNE, TYPING_PANE, KeyerSim, TestPeer, free_port, packet,
                             start_server_with_keyer, start_station)
from lonvar_e2e.remote import config_image, remote_factory  # noqa: F401 (fixture)
from lonvar_e2e.wait import wait_until

EXTENSION = 36
ANNOUNCE, BEAT, STAMP = 1, 2, 3
QUICK_RELEASE, TIMED_PADDLE = 0x01, 0x02


def announce(flags: int) -> bytes:
    return packet(EXTENSION, ANNOUNCE, (bytes([1]) + struct.pack("<I", flags)).ljust(15, b"\0"))


def stamped(contacts: int, stamp_us: int) -> bytes:
    return packet(EXTENSION, STAMP, (bytes([contacts]) + struct.pack("<Q", stamp_us)).ljust(15, b"\0"))


def key_chars(data: bytes) -> bytes:
    return b"".join(packet(KEY_CHAR, byte) for byte in data)


def flushed(peer: TestPeer, n: int):
    """Everything sent before has been taken up by the station: it answers a ping."""
    peer.send_packet(PING, n)
    peer.wait_packet(PONG, n)


def keyer_state(sim: KeyerSim, key: str, value: str, what: str):
    wait_until(lambda: sim.state().get(key) == value, what)


@pytest.fixture
def linked_remote(keyer_sims, remote_factory):  # noqa: F811
    """lonvar-remote as Server with its keyer (reached by its link, as udev names an
    adapter), and a test peer linked to it as ControlPoint."""
    def make(*arguments: str, fast=True):
        port = free_port()
        remote = remote_factory("remote")
        sim = KeyerSim(remote.folder, *(["--fast"] if fast else []))
        keyer_sims.append(sim)
        remote.write_config(config_image("server", port))
        remote.start(*arguments, device=str(sim.link))
        remote.wait_line("keyer", "Local Zentor V23 OnLine")
        sim.wait_received(lambda b: 0 <= b.find(LOAD_FRAME_END) <= len(b) - len(LOAD_FRAME_END + EXTENDED_SET),
                          "the keyer's start-up")
        remote.wait_line("peer", "Listening for Request....")
        peer = TestPeer.connect(port)
        remote.wait_line("peer", "Connected to Client.")
        # The connect loads the keyer once more (the frame ends 07 15): a test's own bytes
        # come after it.
        sim.wait_received(lambda b: b.count(LOAD_FRAME_END) >= 2 and b.endswith(LOAD_FRAME_END),
                          "the connect's settings")
        return remote, sim, peer
    return make


def test_clear_lets_go_of_the_contact_the_peer_holds(linked_remote):
    remote, sim, peer = linked_remote()
    peer.send_packet(PADDLE, 2)
    start = len(sim.wait_received(LEFT_CONTACT, "the peer's left contact on the keyer"))
    peer.send_packet(CLEAR_CODE)
    sim.wait_received(lambda b: b[start:] == CLEAR_PTT_OFF + PADDLE_RELEASED, "the Clear, then the contact let go")
    peer.close()


def test_peer_clear_drops_the_stamped_contacts_waiting_in_the_playout(linked_remote):
    remote, sim, peer = linked_remote("--paddle-delay", "250")
    peer.send(announce(TIMED_PADDLE))                    # no quick release: this peer pings no beats
    flushed(peer, 1)
    start = len(sim.received())
    # A contact due a quarter second from now, the Clear at once, then a later one: changes
    # never pass each other, so the first would play before the last.
    t = 1_000_000_000
    peer.send(stamped(2, t) + packet(CLEAR_CODE) + stamped(1, t + 600_000))
    log = sim.wait_received(lambda b: RIGHT_CONTACT in b[start:], "the change stamped after the Clear")
    assert LEFT_CONTACT not in log[start:], log[start:].hex(" ")
    peer.close()


@pytest.mark.parametrize("where, after", [
    ("the station's queue, the keyer holding", b""),
    ("the keyer's own queue, keying", b""),
    ("the keyer's own queue, a letter behind it", b"W"),  # the first backspace takes the W
])
def test_no_backspace_takes_back_a_ptt_off(linked_remote, where, after):
    holding = where.startswith("the station's")
    remote, sim, peer = linked_remote(fast=holding)    # at Morse speed the keyer's queue fills
    if holding:
        sim.command("hold on")
        peer.wait_packet(STATUS, 1)                      # the station has read the hold
    start = len(sim.received())
    message = PTT_ON + b"CQ CQ DE TEST" + PTT_OFF
    peer.send(key_chars(message + after))
    if holding:
        flushed(peer, 1)
    else:
        sim.wait_received(lambda b: b[start:].endswith(message + after), "[P]CQ CQ DE TEST[N] in the keyer's queue")
    for n in range(1 + len(after)):
        peer.send_packet(BACKSPACE)
        flushed(peer, 2 + n)
        if not holding:                                  # one backspace at a time reaches the keyer
            sim.wait_received(lambda b: b[start:].count(KEYER_BACKSPACE) > n, f"backspace {n + 1} on the wire")
    if holding:
        sim.command("hold off")
    log = sim.wait_received(lambda b: b[start:].startswith(message), "the whole message, its PTT-off kept")
    keyer_state(sim, "queued", "0", "the keyer to key all it holds")
    assert sim.state()["ptt"] == "0", log[start:].hex(" ")
    peer.close()


def test_a_ptt_a_buffered_command_switched_on_counts_as_keyed(linked_remote):
    remote, sim, peer = linked_remote()
    peer.send(announce(QUICK_RELEASE))
    peer.send(key_chars(PTT_ON))
    keyer_state(sim, "ptt", "1", "PTT on by the buffered command")
    flushed(peer, 1)
    # Nothing waits to be sent; the station's beats still say that it keys.
    beat = peer.wait_packet(EXTENSION, BEAT)
    assert beat[4] == 1, beat.hex(" ")
    peer.close()


def test_a_keyer_plugged_in_again_mid_link_gets_the_control_points_block(keyer_sims, linked_remote):
    remote, sim, peer = linked_remote()
    block = bytearray(config.FACTORY_KEYER_DEFAULTS)
    block[1], block[13] = 31, 0x05                      # speed 31, pins 5
    peer.send_packet(LOAD_DEFAULTS, 0, bytes(block))
    wait_until(lambda: (sim.state()["speed"], sim.state()["pin_config"]) == ("31", "5"), "the ControlPoint's block")

    unplugged = remote.mark()
    sim.process.kill()                                   # the adapter is pulled, then plugged in again
    sim.process.wait()
    remote.wait_line("keyer", "Local Zentor Port Failing", after=unplugged)
    back = KeyerSim(remote.folder, "--fast", link=sim.link)
    keyer_sims.append(back)
    back.wait_received(lambda b: b.startswith(HANDSHAKE + RELEASE) and b.endswith(EXTENDED_SET),
                       "the handshake, the release, the settings and the command set")
    state = back.state()
    assert (state["speed"], state["pin_config"]) == ("31", "5"), state
    peer.close()


def test_a_control_point_whose_keyer_port_fails_lets_go_of_the_relayed_contact(keyer_sims, station_factory):
    cp, sim, port = start_server_with_keyer(station_factory, keyer_sims, CONTROL_POINT, "control-point")
    peer = TestPeer.connect(port)
    cp.wait_text(NETWORK_STATUS, "Connected to Client.")
    sim.command("paddle L")
    peer.wait_packet(PADDLE, 2)
    sim.process.kill()                                   # its USB adapter is pulled mid-contact
    sim.process.wait()
    cp.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Port Failing")
    peer.wait_packet(PADDLE, 0)
    cp.wait_text(REMOTE_PADDLE, "  ")
    peer.close()


def test_a_message_starts_in_plain_text_whatever_token_the_last_left_open(station, keyer_factory):
    sim = keyer_factory()
    open_with_keyer(station, sim, messages=(b"AB[K", b"5NN") + (b"",) * 4)
    play(station, sim, 1, b"A")
    wait_wire(sim, b"AB")
    play(station, sim, 2, b"5")
    wait_wire(sim, b"AB5NN")                             # not 19 40: a minute's key-down


def test_a_stranger_at_a_keyed_converse_station_leaves_its_own_keying_alone(station_factory, keyer_sims):
    station = station_factory("converse")
    sim = KeyerSim(station.folder, "--fast")
    keyer_sims.append(sim)
    (station.app_dir / "lonvar.key").write_text(link_auth.key_file_text(os.urandom(32)))
    port = free_port()
    hwnd = start_station(station, SERVER | OVERRIDE | CONVERSE, port, sim)
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    station.driver.click(hwnd, TUNE)
    station.wait_text(TUNE, "Off")
    keyer_state(sim, "tune", "1", "the operator's own Tune on the keyer")
    start = len(sim.received())
    stranger = TestPeer.connect(port)
    stranger.send_packet(HELLO)                          # no proof of the key: refused
    assert stranger.closed_by_station()
    station.wait_text(TYPING_PANE, lambda t: "Link refused 127.0.0.1: did not prove the link key" in t)
    stranger.close()
    station.barrier(hwnd, OPEN_CLOSE)
    assert sim.state()["tune"] == "1"
    assert RELEASE not in sim.received()[start:] and KEY_UP not in sim.received()[start:]
    assert station.text(TUNE) == "Off"


@pytest.mark.parametrize("message, backspace", [
    (b"[P]CQ CQ CQ DE TEST[N]EE", False),   # its PTT-off went to the keyer with more behind it
    (b"[P]CQ CQ CQ DE TEST", True),          # the PTT-off put back, then a Backspace
], ids=["a PTT-off drained with more behind it", "a Backspace after the put-back PTT-off"])
def test_a_break_in_mid_message_leaves_no_ptt_on(keyer_sims, station, message, backspace):
    """The keyer throws its queue away at a break-in, the message's PTT-off (still to act,
    or never sent) among it: the station writes one again, and no Backspace takes it back."""
    sim = KeyerSim(station.folder)                     # at Morse speed the keyer's queue fills
    keyer_sims.append(sim)
    hwnd = open_with_keyer(station, sim, messages=(message,) + (b"",) * 5)
    wire = message.replace(b"[P]", PTT_ON).replace(b"[N]", PTT_OFF)
    play(station, sim, 1, wire)
    sim.wait_received(lambda b: b.endswith(wire), "the whole message in the keyer's queue")
    keyer_state(sim, "ptt", "1", "PTT on by the message's [P]")
    assert int(sim.state()["queued"]) > len(b"EE"), "the keyer still keys the message"
    start = len(sim.received())
    sim.command("breakin on")
    sim.wait_received(lambda b: PTT_OFF in b[start:], "the PTT-off written again")
    if backspace:
        station.driver.key(hwnd, "BACK")
        sim.wait_received(lambda b: KEYER_BACKSPACE in b[start:], "the keyer's backspace")
    sim.command("breakin off")
    keyer_state(sim, "ptt", "0", "PTT off once the paddles are free")
    if backspace:
        assert sim.received()[start:] == PTT_OFF + KEYER_BACKSPACE + PTT_OFF, sim.received()[start:].hex(" ")
