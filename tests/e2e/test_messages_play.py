"""Stored messages played through the keyer simulator: the bytes on the wire, the typing
pane, the token boxes, flow control and the stoppers."""

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e.console import (M_BUTTONS, TYPING_PANE, hold, open_with_keyer, pane_settled, play,
                                wait_wire)
from lonvar_e2e.keyer import PTT_OFF, PTT_ON
from lonvar_e2e.peer import KeyerSim, OPEN_CLOSE
from lonvar_e2e.wait import wait_until

SETUP = 4019


@pytest.fixture
def sim(tmp_path):
    keyer = KeyerSim(tmp_path, "--fast")
    yield keyer
    keyer.stop()


def messages(*texts: bytes):
    return tuple(texts) + (b"",) * (6 - len(texts))


def test_tokens_become_buffered_commands_byte_for_byte(station, sim):
    hwnd = open_with_keyer(station, sim, messages=messages(b"CQ [S25]TEST[X][p][N][W2A]"))
    station.driver.click(hwnd, M_BUTTONS[1])
    wire = (b"CQ " + bytes([kw.buf_speed, 25]) + b"TEST" + bytes([kw.buf_cancel_speed]) + PTT_ON + PTT_OFF
            + bytes([kw.buf_wait, 21]))
    wait_wire(sim, wire)
    # Each byte also goes into the pane; the 0 of [N] adds nothing there.
    station.wait_text(TYPING_PANE, lambda t: t.endswith(wire.replace(b"\0", b"").decode("latin-1")))


def test_a_three_digit_argument_ends_in_a_mismatch_box_and_a_plain_bracket(station, sim):
    hwnd = open_with_keyer(station, sim, messages=messages(b"[S123]"))
    station.driver.click(hwnd, M_BUTTONS[1])
    box = station.wait_box("Error", "Message Token Mismatch")
    wait_wire(sim, bytes([kw.buf_speed, 12]))
    station.press_button(box, "OK")
    wait_wire(sim, bytes([kw.buf_speed, 12]) + b"]")


def test_an_unknown_command_letter_shows_its_box_until_a_known_letter(station, sim):
    hwnd = open_with_keyer(station, sim, messages=messages(b"[Z]CQ"))
    station.driver.click(hwnd, M_BUTTONS[1])
    for _ in range(4):                         # Z, ] and both letters after it
        box = station.wait_box("Error", "Bad Buf Msg Cmd")
        station.press_button(box, "OK")
        station.wait_box_gone(box)
    station.barrier(hwnd, OPEN_CLOSE)
    assert not any(b.caption == "Error" for b in station.boxes())
    assert sim.received() == b""


def test_a_token_left_open_dies_with_its_message_and_empty_ones_end_at_once(station, sim):
    open_with_keyer(station, sim, messages=messages(b"AB[S2", b"5]C", b"", b"DE"))
    play(station, sim, 1, b"A")
    wait_wire(sim, b"AB")                      # the open speed token gives nothing
    play(station, sim, 2, b"5")                # the next message starts in plain text
    wait_wire(sim, b"AB5]C")
    station.driver.click(station.main_window(), M_BUTTONS[3])   # empty: starts and ends
    play(station, sim, 4, b"D")
    wait_wire(sim, b"AB5]CDE")


def test_a_full_length_message_flows_through_the_ring_with_hold_honoured(station, sim):
    text = bytes(0x41 + i % 26 for i in range(255))
    hwnd = open_with_keyer(station, sim, messages=messages(text))
    hold(station, sim, True)
    station.driver.click(hwnd, M_BUTTONS[1])
    wait_until(lambda: len(station.text(TYPING_PANE)) > 0 and pane_settled(station),
               "the player to wait for room in the ring")
    held = sim.received()
    assert len(held) < 255 and text.startswith(held)
    hold(station, sim, False)
    wait_wire(sim, text)                       # no byte lost or repeated
    station.wait_text(TYPING_PANE, lambda t: t.endswith(text.decode()))


def test_a_typed_key_stops_the_message_and_is_queued_after_it(station, sim):
    # The player waits in the box of the unknown letter when the key comes.
    hwnd = open_with_keyer(station, sim, messages=messages(b"AB[ZCDEF"))
    station.driver.click(hwnd, M_BUTTONS[1])
    box = station.wait_box("Error", "Bad Buf Msg Cmd")
    wait_wire(sim, b"AB")
    station.driver.click(hwnd, TYPING_PANE)    # back to the main window, as a person does
    wait_until(lambda: station.focus_id() == TYPING_PANE, "the typing pane to take the focus")
    station.driver.type(hwnd, "k")
    wait_wire(sim, b"ABK")
    station.press_button(box, "OK")
    station.wait_box_gone(box)
    station.barrier(hwnd, OPEN_CLOSE)
    assert not any(b.caption == "Error" for b in station.boxes())
    assert sim.received() == b"ABK"
    assert station.text(TYPING_PANE).endswith("ABK")


STOPPERS = {
    "break-in": lambda station, hwnd, sim: sim.command("breakin on"),
    "opening setup": lambda station, hwnd, sim: station.driver.click(hwnd, SETUP),
}


@pytest.mark.parametrize("stopper", list(STOPPERS))
def test_each_stopper_ends_the_playing_message(station, sim, stopper):
    text = bytes(0x41 + i % 26 for i in range(255))
    hwnd = open_with_keyer(station, sim, messages=messages(text))
    hold(station, sim, True)
    station.driver.click(hwnd, M_BUTTONS[1])
    if stopper == "break-in":                  # the keyer's report must come after the start
        wait_until(lambda: len(station.text(TYPING_PANE)) > 0 and pane_settled(station),
                   "the player to wait for room in the ring")
    STOPPERS[stopper](station, hwnd, sim)
    if stopper == "opening setup":
        box = station.wait_box("Local and Remote Zentor Setup")
        station.press_button(box, "Cancel")
        station.wait_box_gone(box)
    if stopper == "break-in":
        sim.command("breakin off")
    hold(station, sim, False)
    wait_until(lambda: pane_settled(station) and pane_settled(station), "the pane to settle")
    wire = sim.received()
    if stopper == "break-in":
        # The keyer threw its queue away at the break-in, the PTT-off of Open's let-go
        # among it (held there, as nothing has drained since); the writer puts it back.
        assert wire.startswith(PTT_OFF), wire
        wire = wire[len(PTT_OFF):]
    assert len(wire) < 255 and text.startswith(wire), wire
