"""The keyer link end to end: Open and Close with the keyer simulator as COM1, the
handshake's failures, and a keyer that streams or vanishes while the program runs."""

import pytest

from lonvar_e2e import config
from lonvar_e2e.keyer import (CLOSE, CONNECT_LOG, EXTENDED_SET, HANDSHAKE, LEGACY_SET, LOCAL_KEYER_STATUS, OPEN_CLOSE,
                              RELEASE, TYPING_PANE, attach_keyer, keyer_factory, press_open)  # noqa: F401 (fixture)
from lonvar_e2e.setup import start_without_serial_devices

LOAD_FRAME = bytes([0x0F]) + config.FACTORY_KEYER_DEFAULTS + bytes([0x07, 0x15])
ONLINE_LOG = CONNECT_LOG + "\r\nOpen Com:1 \r\nAttach Local ZT: \r\nLoad Local ZT settings...Done"


def start_with_keyer(station, sim, **fields):
    attach_keyer(station, sim)
    station.write_config(config.image(**fields))
    station.start_and_wait()


@pytest.mark.parametrize("version, command_set", [(23, EXTENDED_SET), (20, EXTENDED_SET), (19, LEGACY_SET)])
def test_open_loads_the_keyer_and_close_lets_it_go(keyer_factory, station, version, command_set):
    sim = keyer_factory("--version", str(version))
    start_with_keyer(station, sim)

    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, f"Local Zentor V{version} OnLine")
    assert station.text(TYPING_PANE) == ONLINE_LOG
    assert station.text(OPEN_CLOSE) == "Close"
    opened = HANDSHAKE + RELEASE + LOAD_FRAME + command_set
    sim.wait_received(lambda got: got.startswith(opened), "the handshake, the release, the frame and the command set")
    assert sim.state()["set"] == ("extended" if version >= 20 else "legacy")

    station.config_path.unlink()  # Close saves the settings: the file comes back
    station.driver.click(station.main_window(), OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
    got = sim.wait_received(CLOSE, "legacy set then host close")
    assert got.startswith(opened)
    sim.wait_port("closed")
    assert sim.state()["host"] == "closed"
    assert station.text(OPEN_CLOSE) == "Open"
    assert len(station.read_config()) == config.SIZE


@pytest.mark.parametrize("fault, text, received", [
    ("--mute", "No Echo Response", HANDSHAKE[:6]),
    ("--echo-mismatch", "Echo Mismatch", HANDSHAKE[:6]),
    ("--no-version", "ZT does not respond", HANDSHAKE),
])
def test_a_keyer_that_does_not_answer_is_reported_and_the_next_open_works(keyer_factory, station, fault,
                                                                         text, received):
    sim = keyer_factory(fault)
    start_with_keyer(station, sim)

    press_open(station)
    failed_log = CONNECT_LOG + "\r\nOpen Com:1 \r\nAttach Local ZT: " + text
    station.wait_text(TYPING_PANE, failed_log)
    sim.wait_port("closed")  # released again for the next Open and for other programs
    assert sim.received() == received
    assert station.text(OPEN_CLOSE) == "Open"
    assert station.text(LOCAL_KEYER_STATUS) == "Local Zentor Closed"

    sim.stop()
    good = keyer_factory(link=sim.link)
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    assert station.text(TYPING_PANE) == failed_log + ONLINE_LOG
    good.wait_received(lambda got: got.startswith(HANDSHAKE + RELEASE + LOAD_FRAME), "the attach on the second Open")


def test_a_port_that_cannot_be_opened_is_reported(station, tmp_path):
    # A port that another program holds: Wine refuses to open a directory as Windows
    # refuses a held port.
    station.write_config(config.image())
    (tmp_path / "held").mkdir()
    station.map_com_port(1, str(tmp_path / "held"))
    station.start_and_wait()

    press_open(station)
    station.wait_text(TYPING_PANE, CONNECT_LOG + "\r\nOpen Com:1 Com Open Failed!\r\nCheck com port settings.")
    assert station.text(OPEN_CLOSE) == "Open"


def test_a_missing_port_is_reported(station, tmp_path):
    # COM2 exists nowhere: Wine runs with a /dev of its own that holds no serial device.
    station.write_config(config.image(com_port=2))
    start_without_serial_devices(station, tmp_path)
    station.main_window()

    press_open(station)
    station.wait_text(TYPING_PANE, CONNECT_LOG + "\r\nOpen Com:2 Com Open Failed!\r\nCheck com port settings.")
    assert station.text(OPEN_CLOSE) == "Open"


def test_with_the_local_keyer_off_no_port_is_opened(keyer_factory, station):
    sim = keyer_factory()
    start_with_keyer(station, sim, net_flags=config.NET_LOCAL_KEYER_OFF)

    press_open(station)
    station.wait_text(OPEN_CLOSE, "Close")
    assert station.text(TYPING_PANE) == CONNECT_LOG
    assert station.text(LOCAL_KEYER_STATUS) == "Local Zentor Closed"
    state = sim.state()
    assert (state["port"], state["received"]) == ("closed", "0")


def test_close_while_the_keyer_streams_echoes(keyer_factory, station):
    # The reader is busy updating the echo line while Close waits for it: Close must
    # neither hang nor lose host close. Several rounds, to meet the reader mid-update.
    sim = keyer_factory()
    start_with_keyer(station, sim)
    stream = "raw " + " ".join(f"{0x41 + i % 26:02X}" for i in range(200))
    for round_ in range(4):
        press_open(station)
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
        sim.wait_port("open")
        sim.command("log clear")
        sim.command(stream)
        station.driver.click(station.main_window(), OPEN_CLOSE)
        station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
        sim.wait_received(CLOSE, f"host close in round {round_}")
        sim.wait_port("closed")
    assert station.running()


def test_a_vanished_keyer_still_closes_and_a_new_one_attaches(keyer_factory, station):
    sim = keyer_factory()
    start_with_keyer(station, sim)
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")

    sim.process.kill()  # the device is gone: its pty closes under the program
    sim.process.wait()
    # The reader goes on trying, and the operator is told once.
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Port Failing")
    station.driver.click(station.main_window(), OPEN_CLOSE)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor Closed")
    assert station.running()

    good = keyer_factory(link=sim.link)
    press_open(station)
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    # Close's release could not reach the vanished keyer; Open's own release, before the
    # settings, lets go of everything it left owed.
    good.wait_received(lambda got: got.startswith(HANDSHAKE + RELEASE + LOAD_FRAME),
                       "the attach of the new keyer, the release first")
