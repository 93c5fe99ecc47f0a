"""The setup dialog as a person works it: open it with the Setup button, read what its
controls show, type into its edits, pick list entries with the keyboard, click its boxes."""

import ctypes
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

from . import ids
from .driver import _fields
from .wait import wait_until

CAPTION = "Local and Remote Zentor Setup"
ERROR_CAPTION = "Parameter Error"

# Main window
SETUP_BUTTON = ids.IDC_SETUP
WPM_EDIT = ids.IDC_WPM_EDIT
TYPING_PANE = ids.IDC_TYPING_PANE


def _setup(*names: str) -> tuple:
    """The setup dialog's controls IDC_SETUP_<name> of the ids header."""
    return tuple(getattr(ids, "IDC_SETUP_" + name) for name in names)


# Setup dialog controls
RATIO, COMP, FIRST_EXT, SAMPLE = _setup("RATIO", "COMP", "FIRST_EXT", "SAMPLE")
WEIGHT, LEAD_IN, TAIL, FARNS = _setup("WEIGHT", "LEAD_IN", "TAIL", "FARNS")
CW_MODE, PADDLE_HANG, SIDETONE, COM_PORT, ROLE = _setup("CW_MODE", "PADDLE_HANG", "SIDETONE", "COM_PORT", "ROLE")
OPEN_AT_STARTUP = ids.IDC_SETUP_OPEN_AT_STARTUP
SWAP, AUTOSPACE, CT_SPACING, PADDLE_DOG, PADDLE_ECHO, SERIAL_ECHO = _setup(
    "SWAP", "AUTOSPACE", "CT_SPACING", "PADDLE_DOG", "PADDLE_ECHO", "SERIAL_ECHO")
LETTER_PADDLE, PADDLE_ONLY = _setup("LETTER_PADDLE", "PADDLE_ONLY")
MAX_WPM, MIN_WPM, POT_LOCK = _setup("MAX_WPM", "MIN_WPM", "POT_LOCK")
REMOTE_PORT1, REMOTE_PORT2, REMOTE_PTT, REMOTE_TONE = _setup("REMOTE_PORT1", "REMOTE_PORT2", "REMOTE_PTT", "REMOTE_TONE")
KEYER_ON = ids.IDC_SETUP_KEYER_ON
LOCAL_PORT1, LOCAL_PORT2, LOCAL_PTT, LOCAL_TONE = _setup("LOCAL_PORT1", "LOCAL_PORT2", "LOCAL_PTT", "LOCAL_TONE")
NET_OFF, NET_CLIENT, NET_SERVER = _setup("NET_OFF", "NET_CLIENT", "NET_SERVER")
ADDRESS, PORT, ADDRESS_OVERRIDE = _setup("ADDRESS", "PORT", "ADDRESS_OVERRIDE")
CANCEL, DONE = _setup("CANCEL", "DONE")

KEYER_NUMBERS = (RATIO, COMP, FIRST_EXT, SAMPLE, WEIGHT, LEAD_IN, TAIL, FARNS)
MODE_BOXES = (SWAP, AUTOSPACE, CT_SPACING, PADDLE_DOG, PADDLE_ECHO, SERIAL_ECHO)
LOCAL_KEYER = (COM_PORT, LOCAL_PORT1, LOCAL_PORT2, LOCAL_PTT, LOCAL_TONE)
# Every control that the role RemoteSide greys out, the local ones aside.
KEYER_FIELDS = KEYER_NUMBERS + MODE_BOXES + (
    REMOTE_PTT, REMOTE_TONE, KEYER_ON, LETTER_PADDLE, MAX_WPM, MIN_WPM, POT_LOCK, PADDLE_ONLY,
    SIDETONE, PADDLE_HANG, CW_MODE, REMOTE_PORT1, REMOTE_PORT2)


@dataclass
class ListState:
    selected: int
    entries: list


class SetupDialog:
    def __init__(self, station, hwnd: int):
        self.station = station
        self.driver = station.driver
        self.hwnd = hwnd

    # ---- reading ----

    def text(self, control_id: int) -> str:
        return self.driver.item_text(self.hwnd, control_id)

    def checked(self, control_id: int) -> bool:
        return self.driver.request("checked", f"{self.hwnd:x}", control_id) == "1"

    def list(self, control_id: int) -> ListState:
        fields = self.driver.request("list", f"{self.hwnd:x}", control_id).split("\t")
        return ListState(int(fields[0]), [_fields(f)[0] for f in fields[1:]])

    def selected_entry(self, control_id: int):
        state = self.list(control_id)
        return state.entries[state.selected] if state.selected >= 0 else None

    def enabled(self) -> dict:
        """Enabled state of every control, by id."""
        return {c.id: c.enabled for c in self.driver.controls(self.hwnd)}

    def alive(self) -> bool:
        return self.driver.request("alive", f"{self.hwnd:x}") == "1"

    # ---- a person's actions ----

    def click(self, control_id: int):
        self.driver.click(self.hwnd, control_id)
        self.station.barrier(self.hwnd, DONE)

    def set_check(self, control_id: int, on: bool):
        if self.checked(control_id) != on:
            self.click(control_id)
        assert self.checked(control_id) == on

    def type_into(self, control_id: int, text: str):
        """Click into the edit, erase what it holds, type the new text."""
        self.driver.click(self.hwnd, control_id)
        wait_until(lambda: self.driver.focus(self.hwnd)[1] == control_id, f"edit {control_id} to have the focus")
        self.driver.key(self.hwnd, "END")
        for _ in range(len(self.text(control_id))):
            self.driver.key(self.hwnd, "BACK")
        self.driver.type(self.hwnd, text)
        self.station.barrier(self.hwnd, DONE)
        assert self.text(control_id) == text

    def choose(self, control_id: int, entry: str):
        """Pick a list entry with the keyboard: focus the list by clicking it open, then
        the arrow keys, then Enter to close it."""
        entries = self.list(control_id).entries
        target = entries.index(entry)
        self.driver.click(self.hwnd, control_id)
        wait_until(lambda: self.driver.focus(self.hwnd)[1] == control_id, f"list {control_id} to have the focus")
        self.driver.key(self.hwnd, "HOME")
        for _ in range(target):
            self.driver.key(self.hwnd, "DOWN")
        self.driver.key(self.hwnd, "RETURN")
        self.station.barrier(self.hwnd, DONE)
        wait_until(lambda: self.list(control_id).selected == target, f"list {control_id} to select {entry!r}")

    def done(self):
        self.driver.click(self.hwnd, DONE)

    def wait_closed(self):
        wait_until(lambda: not self.alive(), "the setup dialog to close")


def open_setup(station) -> SetupDialog:
    main = station.main_window()
    station.driver.click(main, SETUP_BUTTON)
    box = station.wait_box(CAPTION)
    return SetupDialog(station, box.hwnd)


# ---- a /dev without serial devices ----------------------------------------------------

_CLONE_NEWNS = 0x00020000
_MS_BIND, _MS_REC, _MS_PRIVATE = 0x1000, 0x4000, 0x40000
_MNT_DETACH = 2
_KEEP = ("null", "zero", "full", "random", "urandom", "tty", "ptmx")
_KEEP_DIRS = ("pts", "shm")


def without_serial_devices(folder: Path):
    """A preexec_fn for Station.start: the program runs in a mount namespace of its own
    whose /dev holds no serial devices, so Wine has none to offer as COM ports but those
    the test maps. Needs root."""
    old_dev = folder / "host-dev"
    old_dev.mkdir(exist_ok=True)

    def enter():
        libc = ctypes.CDLL(None, use_errno=True)

        def check(result, what):
            if result != 0:
                raise OSError(ctypes.get_errno(), what)
        check(libc.unshare(_CLONE_NEWNS), "unshare")
        check(libc.mount(None, b"/", None, _MS_REC | _MS_PRIVATE, None), "make / private")
        check(libc.mount(b"/dev", str(old_dev).encode(), None, _MS_BIND | _MS_REC, None), "keep /dev")
        check(libc.mount(b"tmpfs", b"/dev", b"tmpfs", 0, b"mode=755"), "empty /dev")
        for name in _KEEP:
            open(f"/dev/{name}", "w").close()
            check(libc.mount(f"{old_dev}/{name}".encode(), f"/dev/{name}".encode(), None, _MS_BIND, None), name)
        for name in _KEEP_DIRS:
            os.mkdir(f"/dev/{name}")
            check(libc.mount(f"{old_dev}/{name}".encode(), f"/dev/{name}".encode(), None, _MS_BIND | _MS_REC,
                             None), name)
        check(libc.umount2(str(old_dev).encode(), _MNT_DETACH), "let go of the old /dev")
    return enter


def _services_inside(prefix: Path) -> bool:
    """Wine's services of this prefix run, and in another mount namespace than ours."""
    ours = os.readlink("/proc/self/ns/mnt")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
            command = Path(f"/proc/{pid}/cmdline").read_bytes()
            if f"WINEPREFIX={prefix}".encode() in environ and b"services.exe" in command:
                return os.readlink(f"/proc/{pid}/ns/mnt") != ours
        except OSError:
            continue
    return False


def start_without_serial_devices(station, folder: Path):
    """Start the program with no serial devices but the mapped ones. Every Wine process that
    touches devices (the server, the device services) must see the private /dev, so the
    server is started first inside it, persistent, and the program must have booted the
    prefix's services there before the driver (outside) joins."""
    enter = without_serial_devices(folder)
    subprocess.run(["wineserver", "-p"], env=station.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60, preexec_fn=enter, check=True)
    station.start(preexec_fn=enter)
    wait_until(lambda: _services_inside(station.prefix), "Wine's services to start inside the private /dev")
