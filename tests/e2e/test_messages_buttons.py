"""Which clicks and keyer pushbuttons start a stored message: M1 to M6 (M5 is id 4008),
a click while another message plays, and the pushbuttons of an extended keyer."""

import pytest

from lonvar_e2e.console import M_BUTTONS, TYPING_PANE, hold, open_with_keyer, pane_settled, wait_wire
from lonvar_e2e.peer import KeyerSim
from lonvar_e2e.wait import wait_until

LONG = bytes(0x41 + i % 26 for i in range(100))
MESSAGES = (LONG, b"22", b"33", b"44", b"55", b"66")


@pytest.fixture
def sim(tmp_path):
    keyer = KeyerSim(tmp_path, "--fast", "--version", "23")
    yield keyer
    keyer.stop()


def wait_player_waiting(station):
    """Message 1 has started and waits for room in the ring the keyer holds."""
    wait_until(lambda: "ABC" in station.text(TYPING_PANE) and pane_settled(station),
               "message 1 to wait for room in the ring")


def test_m5_plays_message_5(station, sim):
    hwnd = open_with_keyer(station, sim, messages=MESSAGES)
    station.driver.click(hwnd, 4008)
    wait_wire(sim, b"55")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("55"))
    assert station.focus_id() == TYPING_PANE


def test_a_click_while_a_message_plays_does_nothing(station, sim):
    hwnd = open_with_keyer(station, sim, messages=MESSAGES)
    hold(station, sim, True)
    station.driver.click(hwnd, M_BUTTONS[1])
    wait_player_waiting(station)
    station.driver.click(hwnd, M_BUTTONS[2])
    station.barrier(hwnd, M_BUTTONS[3])
    hold(station, sim, False)
    wait_wire(sim, LONG)
    wait_until(lambda: pane_settled(station), "the pane to settle")
    assert sim.received() == LONG
    assert station.focus_id() == TYPING_PANE


def test_a_keyer_pushbutton_marks_its_button_and_plays_its_message(station, sim):
    hwnd = open_with_keyer(station, sim, messages=MESSAGES)
    sim.command("button 2")
    station.wait_text(M_BUTTONS[2], "X")
    wait_wire(sim, b"22")
    sim.command("release")
    for n in range(1, 5):
        station.wait_text(M_BUTTONS[n], f"M{n}")

    # With a message playing, a pushbutton only marks its button.
    sim.command("log clear")
    hold(station, sim, True)
    station.driver.click(hwnd, M_BUTTONS[1])
    wait_player_waiting(station)
    sim.command("button 3")
    station.wait_text(M_BUTTONS[3], "X")
    sim.command("release")
    station.wait_text(M_BUTTONS[3], "M3")
    hold(station, sim, False)
    wait_wire(sim, LONG)
    wait_until(lambda: pane_settled(station), "the pane to settle")
    assert sim.received() == LONG
