"""A station with its keyer simulator attached and nothing else: the console's and the
stored messages' tests start here."""

from . import config, ids
from .keyer import BREAKIN_STATUS, LOCAL_KEYER_STATUS, OPEN_CLOSE, KeyerSim
from .wait import wait_until

TYPING_PANE, ECHO_LINE, WPM_EDIT = ids.IDC_TYPING_PANE, ids.IDC_ECHO_LINE, ids.IDC_WPM_EDIT
M_BUTTONS = {n: getattr(ids, f"IDC_M{n}") for n in range(1, 7)}


def keyer_state(sim: KeyerSim) -> dict:
    return sim.state()


def open_with_keyer(station, sim: KeyerSim, messages=(b"",) * 6, keyer_defaults=config.FACTORY_KEYER_DEFAULTS,
                    version=23) -> int:
    """Start the station with the simulator as COM1 and press Open; returns the main window
    once the keyer is online and everything the Open sent has arrived. The simulator's log
    is then emptied, so a test sees only what it caused."""
    station.map_com_port(1, sim.pty)
    station.write_config(config.image(messages=messages, keyer_defaults=keyer_defaults))
    hwnd = station.start_and_wait()
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, f"Local Zentor V{version} OnLine")
    station.wait_text(OPEN_CLOSE, "Close")
    # Open asks for the speed pot twice: in the frame that loads the keyer (0F, the block,
    # 07 15), and some 100 ms later as the last thing it sends. Only after the second may
    # the log be emptied, or that 07 shows up as if the test had caused it.
    wait_until(lambda: int(sim.state().get("pot_requests", 0)) >= 2, "the second pot request of Open")
    sim.command("log clear")
    return hwnd


def wait_wire(sim: KeyerSim, expected: bytes, timeout=None) -> bytes:
    """Wait until the keyer has received exactly `expected` since the last log clear."""
    kwargs = {} if timeout is None else {"timeout": timeout}
    return sim.wait_received(lambda got: got == expected, expected.hex(" "), **kwargs)


def enter_speed(station, hwnd, text):
    """Click the WPM edit, clear it, type `text` (if any) and press Enter, as an operator
    does; then wait for the focus to come back to the typing pane."""
    station.driver.click(hwnd, WPM_EDIT)
    wait_until(lambda: station.focus_id() == WPM_EDIT, "the WPM edit to take the focus")
    station.driver.key(hwnd, "END")
    for _ in range(4):
        station.driver.key(hwnd, "BACK")
    if text:
        station.driver.type(hwnd, text)
    station.driver.key(hwnd, "RETURN")
    wait_until(lambda: station.focus_id() == TYPING_PANE, "the focus to return to the typing pane")


def hold(station, sim: KeyerSim, on: bool):
    """Make the keyer hold (status bit 0) or let go, and wait until the program has read
    it: the wait bit goes with it because the window shows that one."""
    state = "on" if on else "off"
    sim.command(f"hold {state}")
    sim.command(f"wait {state}")
    station.wait_text(BREAKIN_STATUS, "Wait" if on else " ")


def pane_settled(station) -> bool:
    """True when the typing pane stays the same across a round trip of the window thread."""
    before = station.text(TYPING_PANE)
    station.barrier(station.main_window(), OPEN_CLOSE)
    return station.text(TYPING_PANE) == before


def play(station, sim: KeyerSim, n: int, starts_with: bytes):
    """Click M<n> until message n has started, as an operator clicks again when nothing
    happened: a click that comes while the previous message is still finishing is
    refused. A click is repeated only while the wire shows nothing of message n (a
    repeated click while it plays is refused too)."""
    hwnd = station.main_window()
    base = sim.received()

    def started():
        got = sim.received()
        if got[len(base):].startswith(starts_with[:1]):
            return True
        station.driver.click(hwnd, M_BUTTONS[n])
        station.barrier(hwnd, OPEN_CLOSE)
        return sim.received()[len(base):].startswith(starts_with[:1])
    wait_until(started, f"message {n} to start")
