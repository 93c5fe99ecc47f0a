"""The config file beside the exe: created with the factory defaults, replaced when foreign,
kept when it carries the signature, and left alone when it cannot be written."""

import os
import resource
import signal

import pytest

from lonvar_e2e import config as cfg
from lonvar_e2e.wait import wait_until

OLD_TIME = 1_000_000_000  # 2001: a file the program rewrites gets a newer time


def test_first_run_creates_the_factory_defaults(station):
    assert not station.config_path.exists()
    station.start_and_wait()

    data = station.read_config()
    assert len(data) == 1832
    assert data[0:4] == bytes.fromhex("A3000000")
    assert data[16:31] == bytes.fromhex("00 10 05 32 00 00 05 14 00 00 00 32 32 06 00")
    assert data[292:296] == bytes.fromhex("32 0F 00 00")
    assert data == cfg.image(), cfg.hexdiff(data, cfg.image())
    assert station.text(4012) == "16", "the WPM edit shows the stored speed"
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.exe"]


# Settings that differ from the defaults everywhere, so that a file rewritten with the
# defaults cannot be mistaken for one left alone.
CUSTOM = dict(com_port=7, remote_pin_config=0x0F, keyer_defaults=bytes(range(1, 16)), pad=0x5A,
              net_flags=0x08, host=b"station.example", tcp_port=4000, messages=(b"CQ CQ DE",) * 6)


@pytest.mark.parametrize("content", [
    pytest.param(b"", id="empty file"),
    pytest.param(cfg.image(signature=164, **CUSTOM), id="signature 164"),
    pytest.param(cfg.image(signature=163 << 24, **CUSTOM), id="signature 163 big-endian"),
    pytest.param(b"\xa2\x00\x00", id="three bytes"),
    pytest.param(cfg.image(signature=0, **CUSTOM) + b"\xff" * 300, id="longer than a record"),
])
def test_a_foreign_file_is_replaced_by_the_defaults(station, content):
    station.write_config(content)
    station.start_and_wait()

    data = station.read_config()
    expected = cfg.after_defaults(content)
    assert len(data) == 1832
    assert data[0:4] == bytes.fromhex("A3000000")
    assert data[cfg.HOST] == 0
    assert cfg.without_host_tail(data) == cfg.without_host_tail(expected), cfg.hexdiff(data, expected)
    assert station.text(4012) == "16"
    assert station.boxes() == [], "a foreign file is replaced without a message"


@pytest.mark.parametrize("content, speed", [
    pytest.param(cfg.image(keyer_defaults=bytes([0, 30]) + cfg.FACTORY_KEYER_DEFAULTS[2:])[:100], "30",
                 id="100 bytes"),
    pytest.param(cfg.image(**CUSTOM), "2", id="whole record, every field changed"),
    pytest.param(cfg.image(open_at_startup=0, keyer_defaults=bytes([0, 24, 0x45]) + bytes(12)), "24",
                 id="start-up marker in the sidetone byte"),
])
def test_a_file_with_the_signature_is_taken_and_kept(station, content, speed):
    station.write_config(content)
    os.utime(station.config_path, (OLD_TIME, OLD_TIME))
    station.start_and_wait()

    assert station.text(4012) == speed, "the stored speed was taken from the file"
    assert station.read_config() == content
    assert station.config_path.stat().st_mtime == OLD_TIME, "the file was written again"


def test_a_read_only_file_is_reported_and_stays_as_it_is(station):
    # Wine takes a file without Unix write bits as read-only (also for root, who could
    # still write it). The save that the foreign signature asks for cannot store anything:
    # the operator is told, and the file keeps every byte.
    content = cfg.image(signature=7, **CUSTOM)
    station.write_config(content)
    os.chmod(station.config_path, 0o444)
    station.start()

    box = station.wait_box("Error", "Save State Failed.")
    assert list(box.buttons) == ["OK"]
    station.press_button(box, "OK")

    station.main_window()
    assert station.boxes() == []
    assert station.read_config() == content
    assert station.text(4012) == "16", "the defaults are used in memory"


def test_a_failed_write_shows_save_state_failed(station):
    # The file can be created but not one byte written: a file size limit of 0 makes every
    # write of the program fail as on a full disk. The prefix's own processes are started
    # first, by the driver, so that only lonvar.exe runs under the limit.
    station.write_config(cfg.image(signature=7, **CUSTOM))
    station.driver.windows()

    def no_room_for_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    station.start(preexec_fn=no_room_for_files)
    box = station.wait_box("Error", "Save State Failed.")
    assert list(box.buttons) == ["OK"]
    station.press_button(box, "OK")

    station.main_window()
    assert station.text(4012) == "16", "the program runs on with the defaults in memory"
    assert station.boxes() == []
    assert station.read_config() == cfg.image(signature=7, **CUSTOM), \
        "a failed save leaves the file that was there"
