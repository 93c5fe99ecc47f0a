"""One program per config file: a second lonvar.exe started from the same folder says so
and ends without touching the config file or the COM port; a second lonvar-remote on the
same config file or the same keyer device refuses at start (exit code 2), naming the one
that holds it. The first runs on in both cases."""

import subprocess

from lonvar_e2e import config, prefix as wineprefix
from lonvar_e2e.ids import IDC_EXIT
from lonvar_e2e.keyer import HANDSHAKE, KeyerSim, attach_keyer, keyer_factory  # noqa: F401 (fixture)
from lonvar_e2e.peer import LOCAL_KEYER_STATUS, free_port
from lonvar_e2e.remote import USAGE_EXIT, remote_factory, start_remote  # noqa: F401 (fixture)

ALREADY_RUNNING = "Lonvar is already running from this folder."


def start_another_exe(station, name: str) -> subprocess.Popen:
    """lonvar.exe once more, from the station's folder and in its prefix, as a person
    double-clicking it a second time."""
    log = open(station.folder / f"{name}.log", "wb")
    return subprocess.Popen([*wineprefix.WINE, station.exe.name], cwd=station.app_dir, env=station.env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)


def file_state(path):
    info = path.stat()
    return path.read_bytes(), info.st_ino, info.st_mtime_ns


def test_a_second_exe_from_the_same_folder_says_so_and_touches_nothing(keyer_factory, station):  # noqa: F811
    sim = keyer_factory()
    attach_keyer(station, sim)
    # Open at start-up: a second program that ran would attach the keyer at once.
    station.write_config(config.image(open_at_startup=1))
    station.start_and_wait()
    station.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    before = file_state(station.config_path)
    handshakes = sim.received().count(HANDSHAKE)
    assert handshakes == 1

    second = start_another_exe(station, "second")
    try:
        box = station.wait_box("Error", ALREADY_RUNNING)
        station.press_button(box, "OK")
        assert second.wait(timeout=45) == 0
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
    assert file_state(station.config_path) == before, "the second program wrote the config file"
    assert sim.received().count(HANDSHAKE) == handshakes, "the second program opened the COM port"
    assert station.running() and station.text(LOCAL_KEYER_STATUS) == "Local Zentor V23 OnLine"

    # The claim ends with the program: once the first has left, the next start runs.
    station.driver.click(station.main_window(), IDC_EXIT)
    assert station.wait_exit() == 0
    third = start_another_exe(station, "third")
    try:
        assert station.driver.find_main(45000) != 0
        assert not [b for b in station.boxes() if b.caption == "Error"]
    finally:
        third.kill()
        third.wait()


def test_a_second_remote_on_the_same_config_or_keyer_refuses(tmp_path, keyer_sims, remote_factory):  # noqa: F811
    first, sim = start_remote(remote_factory, keyer_sims, "server", free_port())
    before = file_state(first.config_path)
    holder = f"is in use by another lonvar-remote (pid {first.process.pid})"

    # The same config file, another keyer.
    other_sim = KeyerSim(tmp_path, "--fast")
    keyer_sims.append(other_sim)
    same_file = remote_factory("same-file")
    same_file.start("--config", str(first.config_path), "--port", other_sim.pty)
    assert same_file.wait_exit() == USAGE_EXIT
    assert same_file.stderr() == f"lonvar-remote: config file {first.config_path} {holder}\n"
    assert other_sim.received() == b"", "the refused one touched its keyer"

    # Another config file, the same keyer (by its link's name: one device whatever its name).
    same_keyer = remote_factory("same-keyer")
    same_keyer.write_config(config.image())
    same_keyer.start(device=str(sim.link))
    assert same_keyer.wait_exit() == USAGE_EXIT
    assert same_keyer.stderr() == f"lonvar-remote: keyer device {sim.link} {holder}\n"
    assert same_keyer.config_path.read_bytes() == config.image(), "the refused one wrote its config file"

    assert file_state(first.config_path) == before
    assert first.process.poll() is None, "the first one runs on"
