"""lonvar.exe and a keyer whose COM port vanishes (its USB adapter pulled) and comes back on
the same port: the program attaches it again by itself, the key let go before the settings
reach it, and says so in the typing pane; the status leaves "Port Failing"."""

from lonvar_e2e import config
from lonvar_e2e.keyer import (CONNECT_LOG, EXTENDED_SET, HANDSHAKE, KEY_DOWN, LOCAL_KEYER_STATUS, OPEN_CLOSE, RELEASE,
                              TYPING_PANE, attach_keyer, keyer_factory, load_frame, press_open)  # noqa: F401 (fixture)
from lonvar_e2e.peer import TUNE

LOAD_FRAME = load_frame(config.FACTORY_KEYER_DEFAULTS)
REATTACH_LOG = ("\r\nKeyer device back: attaching it again"
                "\r\nOpen Com:1 \r\nAttach Local ZT: \r\nLoad Local ZT settings...Done")


def open_then_pull(keyer_factory, station, tune: bool):
    """Open with a keyer (tuned, if asked), then pull its adapter: the port goes away under
    the program. Returns the gone keyer, whose link the next one takes, and the window."""
    sim = keyer_factory()
    attach_keyer(station, sim)
    station.write_config(config.image())
    hwnd = station.start_and_wait()
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    if tune:
        station.driver.click(hwnd, TUNE)
        station.wait_text(TUNE, "Off")
        sim.wait_received(lambda got: KEY_DOWN in got, "key down (0B 01)")
    sim.process.kill()
    sim.process.wait()
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Port Failing")
    return sim, hwnd


def test_a_keyer_whose_port_comes_back_is_attached_again_with_the_key_let_go_first(keyer_factory, station):
    sim, hwnd = open_then_pull(keyer_factory, station, tune=True)
    before = station.text(TYPING_PANE)

    back = keyer_factory(link=sim.link)  # plugged in again: the same COM port
    attached = HANDSHAKE + RELEASE + LOAD_FRAME + EXTENDED_SET
    back.wait_received(lambda got: got == attached,
                       "the handshake, the release, then the settings and the command set, and nothing else")
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    assert station.text(TYPING_PANE) == before + REATTACH_LOG
    # The key is up, and the window says so: Tune was let go with the rest.
    station.wait_text(TUNE, "Tune")
    state = back.state()
    assert (state["host"], state["tune"], state["pause"], state["ptt"]) == ("open", "0", "0", "0"), state
    assert back.received() == attached

    # The keyer plugged in again is the station's keyer: Tune keys it.
    station.driver.click(hwnd, TUNE)
    station.wait_text(TUNE, "Off")
    back.wait_received(attached + KEY_DOWN, "key down on the keyer plugged in again")


def test_a_port_back_whose_keyer_does_not_answer_is_said_and_close_still_closes(keyer_factory, station):
    sim, _ = open_then_pull(keyer_factory, station, tune=False)

    keyer_factory("--mute", link=sim.link)  # the adapter is back, its keyer still switched off
    station.wait_text(TYPING_PANE, lambda text: text.endswith(
        "\r\nKeyer device back: attaching it again\r\nOpen Com:1 \r\nAttach Local ZT: No Echo Response"))
    assert station.text(LOCAL_KEYER_STATUS) == "Local Zentor Port Failing"
    assert station.text(OPEN_CLOSE) == "Close"

    # The station is still open, trying: the button closes it, and opens nothing.
    press_open(station)
    station.wait_text(OPEN_CLOSE, "Open")
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
    assert station.text(TYPING_PANE).count(CONNECT_LOG) == 1
