"""Done in the setup dialog: the checks and their boxes, the config file it writes, the
settings the keyer and the peer receive, the COM port list, Pot Lock (and the speed Done
keeps when it is cleared), and a playing message stopped by opening the dialog."""

import os
import select
import threading
import tty

import pytest

from lonvar_e2e import keyer_words as kw
from lonvar_e2e import config as cfg
from lonvar_e2e.keyer import load_frame
from lonvar_e2e.peer import (CONTROL_POINT, LOAD_DEFAULTS, LOCAL_KEYER_STATUS, OPEN_CLOSE, OVERRIDE, SERVER,
                             KeyerSim, TestPeer, free_port, start_station)
from lonvar_e2e.setup import (
    ADDRESS, COM_PORT, CW_MODE, DONE, ERROR_CAPTION, FARNS, KEYER_ON, LEAD_IN, LOCAL_PTT, MAX_WPM, MIN_WPM,
    NET_CLIENT, NET_OFF, OPEN_AT_STARTUP, PADDLE_ECHO, PADDLE_HANG, PORT, POT_LOCK, ROLE, SERIAL_ECHO, SIDETONE,
    SWAP, TYPING_PANE, WEIGHT, WPM_EDIT, open_setup, start_without_serial_devices)
from lonvar_e2e.wait import wait_until

M1, M2 = 4002, 4004


@pytest.fixture
def sims(tmp_path):
    made = []

    def make(*args):
        made.append(KeyerSim(tmp_path, "--fast", *args))
        return made[-1]
    yield make
    for sim in made:
        sim.stop()


frame = load_frame


def expect_one_box(station, text, icon):
    """Exactly one parameter box with this text; pressed away. The dialog stays open."""
    box = station.wait_box(ERROR_CAPTION, text)
    assert box.icon == icon, f"{text}: icon {box.icon}"
    assert box.texts == [text]
    station.press_button(box, "OK")
    station.wait_box_gone(box)
    station.barrier(station.main_window(), OPEN_CLOSE)
    assert [b.caption for b in station.boxes() if b.caption == ERROR_CAPTION] == []


def test_weight_five_fails_alone_and_the_rest_is_still_taken(station):
    before = cfg.image()
    station.write_config(before)
    station.start_and_wait()
    dialog = open_setup(station)
    dialog.type_into(WEIGHT, "5")
    dialog.type_into(LEAD_IN, "20")
    dialog.type_into(MAX_WPM, "40")
    dialog.type_into(MIN_WPM, "10")
    dialog.click(NET_CLIENT)
    dialog.type_into(ADDRESS, "127.0.0.1")
    dialog.type_into(PORT, "4100")
    dialog.done()

    expect_one_box(station, "Weight must be between 10 and 90", icon=True)
    assert dialog.alive() and dialog.text(WEIGHT) == "5" and dialog.text(LEAD_IN) == "20", "entries kept"
    assert station.read_config() == before, "nothing saved"

    # What reached the record shows at the next opening.
    station.driver.key(dialog.hwnd, "ESCAPE")
    dialog.wait_closed()
    again = open_setup(station)
    assert again.text(WEIGHT) == "50" and again.text(LEAD_IN) == "0", "later numbers neither examined nor stored"
    assert (again.text(MAX_WPM), again.text(MIN_WPM)) == ("40", "10"), "speed pot limits still taken"
    assert again.checked(NET_CLIENT) and again.text(ADDRESS) == "127.0.0.1" and again.text(PORT) == "4100"


@pytest.mark.parametrize("field, bad, message, good, offset", [
    (FARNS, "5", "Farns can't be greater than 99", "99", 26),
    (FARNS, "100", "Farns can't be greater than 99", "10", 26),
    (WEIGHT, "300", "Weight must be between 10 and 90", "90", 19),
])
def test_a_refused_number_then_an_accepted_one(station, field, bad, message, good, offset):
    station.write_config(cfg.image())
    station.start_and_wait()
    dialog = open_setup(station)
    dialog.type_into(field, bad)
    dialog.done()
    expect_one_box(station, message, icon=True)
    dialog.type_into(field, good)
    dialog.done()
    dialog.wait_closed()
    assert station.read_config()[offset] == int(good)

    # Farnsworth 0 switches it off again.
    if field == FARNS:
        dialog = open_setup(station)
        dialog.type_into(FARNS, "0")
        dialog.done()
        dialog.wait_closed()
        assert station.read_config()[offset] == 0


@pytest.mark.parametrize("max_wpm, min_wpm, message", [
    ("30", "30", "Max WPM must be greater than Min WPM"),
    ("30", "4", "Min or Max WPM is of allowable range"),
])
def test_speed_pot_limits(station, max_wpm, min_wpm, message):
    station.write_config(cfg.image())
    station.start_and_wait()
    dialog = open_setup(station)
    dialog.type_into(MAX_WPM, max_wpm)
    dialog.type_into(MIN_WPM, min_wpm)
    dialog.done()
    expect_one_box(station, message, icon=False)
    assert station.read_config() == cfg.image()


def test_an_untouched_stored_value_out_of_range_passes(station):
    keyer = bytearray(cfg.FACTORY_KEYER_DEFAULTS)
    keyer[3] = 5  # weight
    station.write_config(cfg.image(keyer_defaults=bytes(keyer)))
    station.start_and_wait()
    dialog = open_setup(station)
    dialog.type_into(LEAD_IN, "9")
    dialog.done()
    dialog.wait_closed()
    keyer[4] = 9
    assert station.read_config() == cfg.image(keyer_defaults=bytes(keyer))


def test_done_saves_and_loads_the_keyer(station, sims):
    sim = sims("--pot", "20")  # the pot stands at 5 + 20 WPM
    station.map_com_port(1, sim.pty)
    keyer = bytearray(cfg.FACTORY_KEYER_DEFAULTS)
    keyer[1] = 0  # the speed follows the pot: its reports show in the WPM edit
    station.write_config(cfg.image(keyer_defaults=bytes(keyer)))
    main = station.start_and_wait()
    station.driver.click(main, OPEN_CLOSE)
    station.wait_text(OPEN_CLOSE, "Close")
    station.wait_text(WPM_EDIT, "25")

    dialog = open_setup(station)
    assert dialog.enabled()[POT_LOCK] and dialog.checked(POT_LOCK), "a keyer is attached"
    assert dialog.selected_entry(COM_PORT) == "com1", "the port the keyer holds is offered"
    dialog.type_into(WEIGHT, "70")
    dialog.set_check(SWAP, True)
    dialog.choose(CW_MODE, "Iambic A")
    dialog.choose(PADDLE_HANG, "2.0 Word")
    dialog.choose(SIDETONE, "400 Hz")
    dialog.click(NET_CLIENT)
    dialog.type_into(ADDRESS, "127.0.0.1")
    dialog.type_into(PORT, "4000")
    dialog.choose(ROLE, "ControlPoint")
    dialog.set_check(SERIAL_ECHO, True)   # the role decides: serial echo off
    dialog.set_check(PADDLE_ECHO, False)  # and paddle echo on
    dialog.set_check(LOCAL_PTT, True)
    dialog.set_check(OPEN_AT_STARTUP, True)
    dialog.set_check(POT_LOCK, False)     # the speed becomes the pot's
    dialog.done()
    dialog.wait_closed()
    station.wait_until_focus(TYPING_PANE)

    block = bytes([0x08 | 0x10 | 0x40, 25, 10, 70, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x30 | 0x06 | 0x01, 0])
    on_disk = bytearray(block)
    on_disk[2] |= 0x40  # the start-up marker travels in the file
    expected = cfg.image(open_at_startup=1, keyer_defaults=bytes(on_disk), net_flags=0x80 | 0x01,
                         host=b"127.0.0.1", tcp_port=4000)
    got = station.read_config()
    assert got == expected, cfg.hexdiff(got, expected)
    sim.wait_received(lambda seen: frame(block) in seen, "the new settings")
    assert station.controls()[WPM_EDIT].enabled and station.text(WPM_EDIT) == "25"

    # Pot Lock again: speed 0, the WPM edit closed to typing.
    dialog = open_setup(station)
    dialog.set_check(POT_LOCK, True)
    dialog.done()
    dialog.wait_closed()
    assert station.read_config()[cfg.SPEED_WPM] == 0
    assert not station.controls()[WPM_EDIT].enabled
    sim.wait_received(lambda seen: frame(block[:1] + bytes([0]) + block[2:]) in seen, "speed 0")


def test_network_off_keeps_the_role_and_takes_the_echo_boxes(station):
    station.write_config(cfg.image(net_flags=0x40))  # RemoteSide
    station.start_and_wait()
    dialog = open_setup(station)
    assert dialog.checked(NET_OFF)
    dialog.choose(ROLE, "ControlPoint")
    dialog.set_check(SERIAL_ECHO, True)
    dialog.set_check(PADDLE_ECHO, False)
    dialog.done()
    dialog.wait_closed()
    got = station.read_config()
    assert got[cfg.NET_FLAGS] == 0x40, "role kept"
    assert got[cfg.KEYER_DEFAULTS] == 0x04, "serial echo from its box, paddle echo off"


def test_a_connected_control_point_sends_the_remote_copy(station, sims):
    sim = sims()
    port = free_port()
    start_station(station, SERVER | OVERRIDE | CONTROL_POINT, port, sim, remote_pin_config=0x0A)
    peer = TestPeer.connect(port)
    try:
        peer.wait_packet(LOAD_DEFAULTS)  # the push at connection
        dialog = open_setup(station)
        dialog.type_into(WEIGHT, "70")
        dialog.done()
        dialog.wait_closed()
        packet = peer.wait_packet(LOAD_DEFAULTS)
        stored = station.read_config()[cfg.KEYER_DEFAULTS:cfg.KEYER_DEFAULTS + 15]
        assert stored[0] == 0x40 and stored[3] == 70 and stored[13] == 0x06, "ControlPoint: paddle echo only"
        remote = bytes([0x04]) + stored[1:13] + bytes([0x0A]) + stored[14:]
        assert packet[4:19] == remote, "serial echo only, and the remote keyer's pins"
        sim.wait_received(lambda seen: frame(stored) in seen, "the local settings unchanged")
    finally:
        peer.close()


def test_opening_the_dialog_stops_a_playing_message(station, sims):
    sim = sims()
    station.map_com_port(1, sim.pty)
    station.write_config(cfg.image(messages=(b"AB", b"CD", b"", b"", b"", b"")))
    main = station.start_and_wait()
    # No keyer attached yet: message 1 starts but waits for a keyer without end.
    station.driver.click(main, M1)
    station.barrier(main, OPEN_CLOSE)

    dialog = open_setup(station)
    station.driver.key(dialog.hwnd, "ESCAPE")
    dialog.wait_closed()

    station.driver.click(main, OPEN_CLOSE)
    station.wait_text(OPEN_CLOSE, "Close")
    # Message 2 can start only when message 1 no longer plays.
    station.driver.click(main, M2)
    sim.wait_received(lambda seen: b"CD" in seen, "message 2")
    assert b"AB" not in sim.received()
    assert "AB" not in station.text(TYPING_PANE)


@pytest.mark.parametrize("configured, shown", [(3, "com3"), (2, None)])
def test_the_com_list_offers_the_ports_that_exist(station, sims, tmp_path, configured, shown):
    com1, com3 = sims(), sims()
    station.map_com_port(1, com1.pty)
    station.map_com_port(3, com3.pty)
    station.write_config(cfg.image(com_port=configured))
    start_without_serial_devices(station, tmp_path)
    main = station.main_window()
    if configured == 3:
        station.driver.click(main, OPEN_CLOSE)  # the keyer on COM3 holds its port
        station.wait_text(OPEN_CLOSE, "Close")

    dialog = open_setup(station)
    assert dialog.list(COM_PORT).entries == ["com1", "com3"]
    assert dialog.selected_entry(COM_PORT) == shown
    dialog.done()
    dialog.wait_closed()
    assert station.read_config()[cfg.COM_PORT] == configured, "no selection keeps the configured port"

    dialog = open_setup(station)
    dialog.choose(COM_PORT, "com1")
    dialog.done()
    dialog.wait_closed()
    assert station.read_config()[cfg.COM_PORT] == 1


# ---- Pot Lock cleared right after a start-up Open ---------------------------------------

def startup_config(speed: int) -> bytes:
    """Open at start-up, network off, the given stored speed (0: pot lock)."""
    keyer = bytearray(cfg.FACTORY_KEYER_DEFAULTS)
    keyer[1] = speed
    return cfg.image(open_at_startup=1, keyer_defaults=bytes(keyer))


def clear_pot_lock(station):
    dialog = open_setup(station)
    assert dialog.enabled()[POT_LOCK], "a keyer is attached"
    dialog.set_check(POT_LOCK, False)
    dialog.done()
    dialog.wait_closed()
    station.wait_until_focus(TYPING_PANE)


def test_clearing_pot_lock_after_a_startup_open_saves_the_speed_shown(station, sims):
    # The start-up Open loads the keyer, whose pot (5 + 20 WPM) answers the pot request of
    # the load frame; with pot lock on, the WPM edit shows that speed.
    sim = sims("--pot", "20")
    station.map_com_port(1, sim.pty)
    station.write_config(startup_config(0))
    station.start_and_wait()
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    station.wait_text(WPM_EDIT, "25")

    clear_pot_lock(station)
    assert station.read_config()[cfg.SPEED_WPM] == 25
    assert station.text(WPM_EDIT) == "25" and station.controls()[WPM_EDIT].enabled
    block = bytearray(cfg.FACTORY_KEYER_DEFAULTS)
    block[1] = 25
    sim.wait_received(lambda seen: frame(bytes(block)) in seen, "the keyer loaded with 25 WPM")


class SilentPotKeyer:
    """A keyer that attaches (it answers the echo test and host open with version 23) and
    then says nothing: its pot is never reported, as in the moments after an Open before
    the pot request is answered."""

    VERSION = 23
    ECHO_TEST = kw.echo_test_bytes[:-1]  # the test byte that follows is the one to answer

    def __init__(self):
        self.master, self._slave = os.openpty()
        tty.setraw(self._slave)  # kept open, so the pair stays raw across the program's opens
        self.pty = os.ttyname(self._slave)
        self._received = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        echo_end = None  # where the answered echo test ends
        opened = False
        while not self._stop.is_set():
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            chunk = os.read(self.master, 256)
            with self._lock:
                self._received += chunk
                seen = bytes(self._received)
            if echo_end is None:
                at = seen.find(self.ECHO_TEST)
                if at >= 0 and len(seen) > at + len(self.ECHO_TEST):
                    os.write(self.master, seen[at + len(self.ECHO_TEST):at + len(self.ECHO_TEST) + 1])
                    echo_end = at + len(self.ECHO_TEST) + 1
            if echo_end is not None and not opened and seen.find(kw.host_open_bytes, echo_end) >= 0:
                os.write(self.master, bytes([self.VERSION]))
                opened = True

    def received(self) -> bytes:
        with self._lock:
            return bytes(self._received)

    def wait_received(self, test, what):
        return wait_until(lambda: test(self.received()), f"the keyer to receive {what}")

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=10)
        os.close(self.master)
        os.close(self._slave)


@pytest.fixture
def silent_keyer():
    keyer = SilentPotKeyer()
    yield keyer
    keyer.stop()


@pytest.mark.parametrize("stored, kept", [
    pytest.param(0, 5, id="pot lock: the minimum"),
    pytest.param(18, 18, id="typed speed: kept"),
])
def test_clearing_pot_lock_before_the_pot_reported_never_saves_0(silent_keyer, station, stored, kept):
    station.map_com_port(1, silent_keyer.pty)
    station.write_config(startup_config(stored))
    station.start_and_wait()
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    assert station.text(WPM_EDIT) == ("" if stored == 0 else str(stored))

    clear_pot_lock(station)
    assert station.read_config()[cfg.SPEED_WPM] == kept
    assert station.text(WPM_EDIT) == str(kept) and station.controls()[WPM_EDIT].enabled
    block = bytearray(cfg.FACTORY_KEYER_DEFAULTS)
    block[1] = kept
    silent_keyer.wait_received(lambda seen: frame(bytes(block)) in seen, f"the keyer loaded with {kept} WPM")
