"""The keyer's pushbuttons end to end: on an extended keyer a report selects a message and
neither holds nor discards queued text; on a legacy keyer the same byte is a status byte."""

from lonvar_e2e import config
from lonvar_e2e.keyer import (EXTENDED_SET, LEGACY_SET, LOAD_FRAME_END, LOCAL_KEYER_STATUS, M_BUTTONS, POT_REQUEST,
                              TYPING_PANE, attach_keyer, keyer_factory, press_open)  # noqa: F401 (fixture)

MESSAGE_2 = b"CQ CQ DE LONVAR TEST MESSAGE TWO K"


def open_with(keyer_factory, station, version, messages=(b"",) * 6):
    sim = keyer_factory("--version", str(version))
    attach_keyer(station, sim)
    station.write_config(config.image(messages=messages))
    station.start_and_wait()
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, f"Local Zentor V{version} OnLine")
    sim.wait_port("open")
    sim.wait_received(lambda got: got.endswith(EXTENDED_SET) or EXTENDED_SET + POT_REQUEST in got, "the extended set")
    return sim


def test_button_2_plays_message_2_whole_and_release_restores_the_labels(keyer_factory, station):
    sim = open_with(keyer_factory, station, 23, messages=(b"", MESSAGE_2, b"", b"", b"", b""))
    sim.command("log clear")

    sim.command("button 2")  # 0xCA: on an older reading, bit 1 would be a break-in
    station.wait_text(M_BUTTONS[1], "X")
    got = sim.wait_received(lambda b: MESSAGE_2 in b, "message 2 on the line")
    assert got.index(MESSAGE_2) == got.find(MESSAGE_2[:1]), f"message 2 lost its start: {got!r}"

    sim.command("release")
    for n, button in enumerate(M_BUTTONS, start=1):
        station.wait_text(button, f"M{n}")


def test_while_button_1_is_held_typed_text_still_drains(keyer_factory, station):
    sim = open_with(keyer_factory, station, 23)
    sim.command("button 1")  # 0xC9: on an older reading, bit 0 would hold every byte
    station.wait_text(M_BUTTONS[0], "X")
    sim.command("log clear")

    main = station.main_window()
    station.driver.type(main, "vvv test")
    sim.wait_received(b"VVV TEST", "the typed text on the line while the button is down")
    sim.command("release")
    station.wait_text(M_BUTTONS[0], "M1")


def test_on_a_legacy_keyer_the_same_byte_is_a_break_in(keyer_factory, station):
    sim = open_with_legacy(keyer_factory, station)
    sim.command("hold on")  # the program keeps queued bytes back
    station.driver.click(station.main_window(), M_BUTTONS[0])
    station.wait_text(TYPING_PANE, lambda text: text.endswith("QUEUED"))  # message 1 is in the ring

    sim.command("raw CA")  # key down and break-in: the ring is emptied
    sim.command("hold off")
    station.driver.type(station.main_window(), "z")
    got = sim.wait_received(b"Z", "the letter typed after the break-in")
    assert b"QUEUED" not in got and b"Q" not in got[:-1], f"discarded bytes reached the keyer: {got!r}"


def open_with_legacy(keyer_factory, station):
    sim = keyer_factory("--version", "19")
    attach_keyer(station, sim)
    station.write_config(config.image(messages=(b"QUEUED", b"", b"", b"", b"", b"")))
    station.start_and_wait()
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V19 OnLine")
    sim.wait_port("open")
    sim.wait_received(lambda got: LOAD_FRAME_END + LEGACY_SET in got, "the legacy set")
    sim.command("log clear")
    return sim
