"""Tune, Pause, Clear and the WPM edit of a station whose keyer
simulator is attached: button texts, the WPM edit and the commands on the serial line.
Requests send only changes, so a command goes out only when its value changed."""

import pytest

from lonvar_e2e import config, ids
from lonvar_e2e.console import (ECHO_LINE, M_BUTTONS, TYPING_PANE, enter_speed, hold, keyer_state, open_with_keyer,
                                pane_settled, wait_wire)
from lonvar_e2e.keyer import CLEAR_PTT_OFF, KEY_DOWN, KEY_UP, PAUSE_OFF, PAUSE_ON, speed
from lonvar_e2e.peer import CLEAR, KeyerSim, OPEN_CLOSE, PAUSE, TUNE, WPM_EDIT
from lonvar_e2e.wait import wait_until


@pytest.fixture
def sim(tmp_path):
    keyer = KeyerSim(tmp_path, "--fast")
    yield keyer
    keyer.stop()


def defaults(**fields) -> bytes:
    """The factory keyer block with some fields changed (speed, min, range, mode)."""
    block = bytearray(config.FACTORY_KEYER_DEFAULTS)
    where = {"mode": 0, "speed": 1, "min_wpm": 6, "wpm_range": 7}
    for name, value in fields.items():
        block[where[name]] = value
    return bytes(block)


def test_tune_and_pause_toggle_their_texts_and_the_keyer(station, sim):
    hwnd = open_with_keyer(station, sim)
    station.driver.click(hwnd, TUNE)
    station.wait_text(TUNE, "Off")
    wait_wire(sim, KEY_DOWN)
    station.driver.click(hwnd, TUNE)
    station.wait_text(TUNE, "Tune")
    wait_wire(sim, KEY_DOWN + KEY_UP)
    station.driver.click(hwnd, PAUSE)
    station.wait_text(PAUSE, "Go")
    wait_wire(sim, KEY_DOWN + KEY_UP + PAUSE_ON)
    station.driver.click(hwnd, PAUSE)
    station.wait_text(PAUSE, "Pause")
    wait_wire(sim, KEY_DOWN + KEY_UP + PAUSE_ON + PAUSE_OFF)
    assert station.focus_id() == TYPING_PANE


def test_clear_empties_the_pane_stops_the_message_and_resets_only_what_was_on(station, sim):
    # Serial echo on: the keyer echoes what it keys into the echo line.
    hwnd = open_with_keyer(station, sim, keyer_defaults=defaults(mode=0x04),
                           messages=(b"Q" * 200,) + (b"",) * 5)
    station.driver.type(hwnd, "hi")
    station.wait_text(ECHO_LINE, lambda t: t.endswith("HI"))
    station.driver.click(hwnd, TUNE)
    station.wait_text(TUNE, "Off")
    wait_wire(sim, b"HI" + KEY_DOWN)

    hold(station, sim, True)                   # the message fills the ring and waits
    station.driver.click(hwnd, M_BUTTONS[1])
    station.wait_text(TYPING_PANE, lambda t: t.endswith("Q" * 40))
    wait_until(lambda: pane_settled(station), "the player to wait for room in the ring")
    station.driver.click(hwnd, CLEAR)
    station.wait_text(TUNE, "Tune")
    assert station.text(TYPING_PANE) == ""
    assert station.text(ECHO_LINE).endswith("HI")   # the echo line is never emptied
    hold(station, sim, False)
    wire = wait_wire(sim, b"HI" + KEY_DOWN + CLEAR_PTT_OFF + KEY_UP)  # clear with PTT off; no 06 00: Pause was not on
    station.barrier(hwnd, OPEN_CLOSE)
    assert station.text(TYPING_PANE) == ""     # the player stopped: nothing more shows
    assert sim.received() == wire
    assert station.focus_id() == TYPING_PANE


def test_the_wpm_edit_applies_speeds_within_the_limits_only(station, sim):
    hwnd = open_with_keyer(station, sim, keyer_defaults=defaults(min_wpm=10, wpm_range=25))
    enter_speed(station, hwnd, "35")           # max, inclusive
    wait_wire(sim, speed(35))
    assert station.text(WPM_EDIT) == "35"
    enter_speed(station, hwnd, "36")           # above max: the current speed comes back
    station.wait_text(WPM_EDIT, "35")
    enter_speed(station, hwnd, "9")
    station.wait_text(WPM_EDIT, "35")
    enter_speed(station, hwnd, "")             # empty reads as 0
    station.wait_text(WPM_EDIT, "35")
    enter_speed(station, hwnd, "10")           # min, inclusive
    wait_wire(sim, speed(35) + speed(10))
    station.barrier(hwnd, OPEN_CLOSE)
    assert sim.received() == speed(35) + speed(10)
    assert keyer_state(sim)["speed"] == "10"


def test_under_pot_lock_the_wpm_edit_is_disabled_and_follows_the_pot(station, sim):
    # Speed 0 hands the speed to the keyer's pot; Open asks for the pot, which answers
    # its position 11 above the minimum of 5.
    open_with_keyer(station, sim, keyer_defaults=defaults(speed=0))
    assert not station.controls()[WPM_EDIT].enabled
    station.wait_text(WPM_EDIT, "16")


SPEED_ARROWS = ids.IDC_SPEED_ARROWS
UP_ARROW, DOWN_ARROW = (500, 150), (500, 850)   # points inside its two arrows


def test_speed_arrows_step_within_the_limits(station, sim):
    hwnd = open_with_keyer(station, sim, keyer_defaults=defaults(speed=11, min_wpm=10, wpm_range=2))
    steps = [(UP_ARROW, "12", speed(12)),
             (UP_ARROW, "12", b""),            # at max: no change, so nothing new on the line
             (DOWN_ARROW, "11", speed(11)),
             (DOWN_ARROW, "10", speed(10)),
             (DOWN_ARROW, "10", b"")]          # at min
    wire = b""
    for at, shown, sent in steps:
        station.driver.click(hwnd, SPEED_ARROWS, at=at)
        station.barrier(hwnd, ids.IDC_EXIT)
        wire += sent
        station.wait_text(WPM_EDIT, shown)
        wait_wire(sim, wire)
        assert station.focus_id() == TYPING_PANE


def test_speed_arrows_do_nothing_under_pot_lock(station, sim):
    hwnd = open_with_keyer(station, sim, keyer_defaults=defaults(speed=0))
    # Open's pot request brings the pot's speed (minimum 5 + position 11) to the edit and
    # the keyer; after that the arrows must change nothing.
    station.wait_text(WPM_EDIT, "16")
    wait_until(lambda: keyer_state(sim).get("speed") == "16", "the pot's speed on the keyer")
    sim.command("log clear")
    for at in (UP_ARROW, DOWN_ARROW):
        station.driver.click(hwnd, SPEED_ARROWS, at=at)
    station.barrier(hwnd, ids.IDC_EXIT)
    assert station.text(WPM_EDIT) == "16"
    assert not station.controls()[WPM_EDIT].enabled
    assert sim.received() == b""
