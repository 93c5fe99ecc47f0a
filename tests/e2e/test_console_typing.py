"""The operator types into the typing pane of a station whose keyer simulator is attached:
what the pane shows and what reaches the serial line."""

import pytest

from lonvar_e2e.console import M_BUTTONS, TYPING_PANE, hold, keyer_state, open_with_keyer, wait_wire
from lonvar_e2e.keyer import CLEAR_PTT_OFF, KEYER_BACKSPACE, PTT_OFF
from lonvar_e2e.peer import CLEAR, KeyerSim, OPEN_CLOSE


@pytest.fixture
def sim(tmp_path):
    keyer = KeyerSim(tmp_path, "--fast")
    yield keyer
    keyer.stop()


def test_typed_keys_show_upper_cased_and_go_out_on_the_wire(station, sim):
    hwnd = open_with_keyer(station, sim)
    station.driver.type(hwnd, "cq de")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("CQ DE"))
    wait_wire(sim, bytes([0x43, 0x51, 0x20, 0x44, 0x45]))

    station.driver.key(hwnd, "RETURN")        # neither shown nor sent
    # Ctrl+K would be key down to the keyer: a control key goes nowhere, the next key does.
    station.driver.type(hwnd, "\x0ba")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("CQ DEA"))
    wait_wire(sim, bytes([0x43, 0x51, 0x20, 0x44, 0x45, 0x41]))
    assert station.text(TYPING_PANE).endswith("CQ DEA")
    assert keyer_state(sim)["tune"] == "0"
    assert station.focus_id() == TYPING_PANE


def test_keys_typed_while_the_keyer_holds_are_lost(station, sim):
    hwnd = open_with_keyer(station, sim)
    hold(station, sim, True)
    station.driver.type(hwnd, "ab")
    station.barrier(hwnd, OPEN_CLOSE)
    hold(station, sim, False)
    station.driver.type(hwnd, "c")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("C"))
    assert "AB" not in station.text(TYPING_PANE)
    wait_wire(sim, b"C")


def test_backspace_takes_back_the_newest_queued_byte(station, sim):
    hwnd = open_with_keyer(station, sim, messages=(b"ABC",) + (b"",) * 5)
    hold(station, sim, True)                   # the ring keeps what is queued
    station.driver.click(hwnd, M_BUTTONS[1])
    station.wait_text(TYPING_PANE, lambda t: t.endswith("ABC"))
    station.driver.key(hwnd, "BACK")
    station.wait_text(TYPING_PANE, lambda t: t.endswith("AB"))
    hold(station, sim, False)
    wait_wire(sim, b"AB")                      # the C never reached the wire
    station.barrier(hwnd, OPEN_CLOSE)
    assert sim.received() == b"AB"


def test_backspace_with_an_empty_ring_asks_the_keyer(station, sim):
    hwnd = open_with_keyer(station, sim)
    station.driver.type(hwnd, "x")
    wait_wire(sim, b"X")
    station.driver.key(hwnd, "BACK")
    station.wait_text(TYPING_PANE, lambda t: not t.endswith("X"))
    wait_wire(sim, b"X" + KEYER_BACKSPACE)

    station.driver.click(hwnd, CLEAR)
    station.wait_text(TYPING_PANE, "")
    station.driver.key(hwnd, "BACK")           # an empty pane still asks the keyer
    # Clear: 0A with PTT off; the keyer's backspace then comes with the PTT-off again,
    # which it might otherwise take back.
    wait_wire(sim, b"X" + KEYER_BACKSPACE + CLEAR_PTT_OFF + KEYER_BACKSPACE + PTT_OFF)
    assert station.text(TYPING_PANE) == ""


def test_without_a_keyer_typed_keys_still_show(station):
    from lonvar_e2e import config
    station.write_config(config.image(net_flags=config.NET_LOCAL_KEYER_OFF))
    hwnd = station.start_and_wait()
    station.driver.type(hwnd, "tu 73")
    station.wait_text(TYPING_PANE, "TU 73")

