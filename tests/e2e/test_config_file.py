"""The config file beside the exe: created with the factory defaults when missing, replaced
when foreign (the old bytes kept beside it as lonvar.cfg.bad), kept when it carries the
signature, left alone when it cannot be written, and never touched when it is there but
cannot be read: the program then says why and ends."""

import glob
import os
import resource
import signal
import subprocess

import pytest

from lonvar_e2e import config as cfg
from lonvar_e2e import ids
from lonvar_e2e.prefix import WINE
from lonvar_e2e.setup import open_setup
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
    assert station.text(ids.IDC_WPM_EDIT) == "16", "the WPM edit shows the stored speed"
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.exe"]


# Settings that differ from the defaults everywhere, so that a file rewritten with the
# defaults cannot be mistaken for one left alone.
CUSTOM = dict(com_port=7, remote_pin_config=0x0F, keyer_defaults=bytes(range(1, 16)), pad=0x5A,
              net_flags=0x08, host=b"station.example", tcp_port=4000, messages=(b"CQ CQ DE",) * 6)


@pytest.mark.parametrize("content", [
    pytest.param(b"", id="empty file"),
    pytest.param(cfg.image(signature=164, **CUSTOM), id="signature 164"),
    pytest.param(cfg.image(signature=163 << 24, **CUSTOM), id="signature 163 big-endian"),
    pytest.param(bytes([0xA2, 0, 0]), id="three bytes"),
    pytest.param(cfg.image(signature=0, **CUSTOM) + bytes([0xFF]) * 300, id="longer than a record"),
])
def test_a_foreign_file_is_replaced_by_the_defaults(station, content):
    station.write_config(content)
    station.start_and_wait()
    kept = station.app_dir / "lonvar.cfg.bad"
    if content:
        assert kept.read_bytes() == content, "the old bytes are kept beside the new file"
    else:
        assert not kept.exists(), "an empty file holds nothing to keep"

    data = station.read_config()
    expected = cfg.after_defaults(content)
    assert len(data) == 1832
    assert data[0:4] == bytes.fromhex("A3000000")
    assert data[cfg.HOST] == 0
    assert cfg.without_host_tail(data) == cfg.without_host_tail(expected), cfg.hexdiff(data, expected)
    assert station.text(ids.IDC_WPM_EDIT) == "16"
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

    assert station.text(ids.IDC_WPM_EDIT) == speed, "the stored speed was taken from the file"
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
    assert station.text(ids.IDC_WPM_EDIT) == "16", "the defaults are used in memory"


@pytest.mark.parametrize("content, message", [
    # An empty file holds nothing to keep: the save is the first write, and it fails.
    pytest.param(b"", "Save State Failed.", id="empty file: the save fails"),
    # A foreign file must be copied before it is replaced: the copy is the first write, it
    # fails, and so the file is not replaced either.
    pytest.param(cfg.image(signature=7, **CUSTOM), "holds no Lonvar settings", id="foreign file: no copy, no save"),
])
def test_a_failed_write_shows_its_box_and_keeps_the_file(station, content, message):
    # The file can be created but not one byte written: a file size limit of 0 makes every
    # write of the program fail as on a full disk. The prefix's own processes are started
    # first, by the driver, so that only lonvar.exe runs under the limit.
    station.write_config(content)
    station.driver.windows()

    def no_room_for_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    station.start(preexec_fn=no_room_for_files)
    box = station.wait_box("Error")
    assert any(message in text for text in box.texts), box
    assert list(box.buttons) == ["OK"]
    station.press_button(box, "OK")

    station.main_window()
    assert station.text(ids.IDC_WPM_EDIT) == "16", "the program runs on with the defaults in memory"
    assert station.boxes() == []
    assert station.read_config() == content, "a failed save leaves the file that was there"
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.exe"], \
        "no copy or temporary file left behind"


def windows_path(path) -> str:
    """A Linux path as the program sees it under Wine."""
    return "Z:" + str(path).replace("/", "\\")


def wait_until_held(path):
    """Wait until some process has the file open (Wine's server opens it for the Windows
    process that holds it)."""
    def holders():
        found = []
        for fd in glob.glob("/proc/[0-9]*/fd/*"):
            try:
                if os.readlink(fd) == str(path):
                    found.append(fd)
            except OSError:
                pass
        return found
    wait_until(holders, f"a process to hold {path}")


@pytest.fixture
def holder(station):
    """Another Windows program in the station's prefix holding the config file open for
    writing: cmd's append redirection, around `more`, which waits on its input and writes
    nothing. The program's open for reading with read-only sharing then fails with a
    sharing violation, as it does on Windows while an editor holds the file."""
    made = []

    def hold():
        process = subprocess.Popen([*WINE, "cmd", "/c", "more >> lonvar.cfg"], cwd=station.app_dir,
                                   env=station.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        made.append(process)
        wait_until_held(station.config_path)
        return process

    yield hold
    for process in made:
        try:
            process.stdin.close()  # `more` reads the end of its input and ends
            process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            process.kill()
            process.wait()


@pytest.mark.parametrize("cause, reason", [
    pytest.param("held", "Sharing violation.", id="held open by another program"),
    pytest.param("folder", "Access denied.", id="a folder by that name"),
])
def test_a_file_that_cannot_be_opened_ends_the_program_untouched(station, holder, cause, reason):
    content = cfg.image(**CUSTOM)
    if cause == "held":
        station.write_config(content)
        holder()
    else:
        station.config_path.mkdir()
    station.start()

    box = station.wait_box("Error")
    expected = ("Open config file failed.\n" + windows_path(station.config_path) + "\n" + reason +
                "\n\nLonvar ends and leaves the file as it is.")
    assert box.texts == [expected]
    assert list(box.buttons) == ["OK"]
    station.press_button(box, "OK")

    assert station.wait_exit() == 0
    if cause == "held":
        assert station.read_config() == content, "the file keeps every byte"
    else:
        assert station.config_path.is_dir() and not any(station.config_path.iterdir())
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.exe"], \
        "nothing written beside it"


@pytest.mark.parametrize("older", [None, b"an older copy"], ids=["first copy", "an older copy replaced"])
def test_signature_162_starts_on_defaults_and_keeps_the_old_file(station, older):
    content = cfg.image(signature=162, **CUSTOM)
    kept = station.app_dir / "lonvar.cfg.bad"
    if older is not None:
        kept.write_bytes(older)
    station.write_config(content)
    station.start_and_wait()

    assert station.text(ids.IDC_WPM_EDIT) == "16", "the defaults are in use"
    assert station.boxes() == []
    assert kept.read_bytes() == content
    data = station.read_config()
    expected = cfg.after_defaults(content)
    assert cfg.without_host_tail(data) == cfg.without_host_tail(expected), cfg.hexdiff(data, expected)
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.cfg.bad", "lonvar.exe"]


def test_a_foreign_file_that_cannot_be_kept_is_not_overwritten(station):
    # A folder named lonvar.cfg.bad stands where the copy would go: no copy can be made, so
    # the foreign file is not replaced, now or at a later save, until the copy can be kept.
    content = cfg.image(signature=162, **CUSTOM)
    kept = station.app_dir / "lonvar.cfg.bad"
    kept.mkdir()
    station.write_config(content)
    station.start()

    box = station.wait_box("Error")
    assert len(box.texts) == 1
    text = box.texts[0]
    assert text.startswith("The config file\n" + windows_path(station.config_path) +
                           "\nholds no Lonvar settings, and no copy of it could be kept as\n" +
                           windows_path(kept) + "\n"), text
    station.press_button(box, "OK")
    station.main_window()
    assert station.text(ids.IDC_WPM_EDIT) == "16", "the program runs on the defaults in memory"
    assert station.read_config() == content

    dialog = open_setup(station)
    dialog.done()
    box = station.wait_box("Error")
    assert "holds no Lonvar settings" in box.texts[0], box
    station.press_button(box, "OK")
    dialog.wait_closed()
    assert station.read_config() == content, "Done saved nothing over it"

    kept.rmdir()  # room for the copy now
    dialog = open_setup(station)
    dialog.done()
    dialog.wait_closed()
    assert kept.read_bytes() == content
    assert station.read_config()[0:4] == bytes.fromhex("A3000000")
    assert station.boxes() == []
