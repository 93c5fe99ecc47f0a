"""The setup dialog, opened with the Setup button and worked as a person would: what it
shows of the config file, its layout, its enabled states, Cancel and its other ways out."""

import struct

import pytest

from lonvar_e2e import config as cfg
from lonvar_e2e.setup import (
    ADDRESS, ADDRESS_OVERRIDE, AUTOSPACE, CANCEL, CAPTION, COM_PORT, COMP, CT_SPACING, CW_MODE, DONE,
    FARNS, FIRST_EXT, KEYER_FIELDS, KEYER_ON, LEAD_IN, LETTER_PADDLE, LOCAL_KEYER, LOCAL_PORT1,
    LOCAL_PORT2, LOCAL_PTT, LOCAL_TONE, MAX_WPM, MIN_WPM, NET_CLIENT, NET_OFF, NET_SERVER,
    OPEN_AT_STARTUP, PADDLE_DOG, PADDLE_ECHO, PADDLE_HANG, PADDLE_ONLY, PORT, POT_LOCK, RATIO,
    REMOTE_PORT1, REMOTE_PORT2, REMOTE_PTT, REMOTE_TONE, ROLE, SAMPLE, SERIAL_ECHO, SIDETONE, SWAP,
    TAIL, TYPING_PANE, WEIGHT, open_setup)

WS_TABSTOP, WS_BORDER, WS_VSCROLL = 0x10000, 0x800000, 0x200000
WS_EX_CLIENTEDGE = 0x200
WS_CAPTION, WS_SYSMENU, DS_MODALFRAME = 0xC00000, 0x80000, 0x80
ES_AUTOHSCROLL = 0x80
BS_TYPE, BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_AUTORADIOBUTTON, BS_GROUPBOX = 0xF, 0x0, 0x3, 0x9, 0x7
CBS_TYPE, CBS_DROPDOWNLIST, CBS_SORT = 0x3, 0x3, 0x100
SS_TYPE, SS_LEFT = 0x1F, 0x0

KINDS = {
    "edit": lambda c: c.cls == "Edit" and c.style & ES_AUTOHSCROLL and c.style & WS_TABSTOP
    and (c.style & WS_BORDER or c.exstyle & WS_EX_CLIENTEDGE),
    "label": lambda c: c.cls == "Static" and c.style & SS_TYPE == SS_LEFT,
    "group": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_GROUPBOX,
    "check": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_AUTOCHECKBOX and c.style & WS_TABSTOP,
    "radio": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_AUTORADIOBUTTON,
    "list": lambda c: c.cls == "ComboBox" and c.style & CBS_TYPE == CBS_DROPDOWNLIST
    and not c.style & CBS_SORT and c.style & WS_TABSTOP,
    "button": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_PUSHBUTTON and c.style & WS_TABSTOP,
}

# Every control in tab order: id, kind, text, position, size (dialog units). A drop-down
# list's height is that of its open list, so only its width is compared.
SETUP_CONTROLS = [
    (-1, "group", "Keyer Settings", (4, 4), (112, 76)),
    (4013, "edit", None, (8, 16), (20, 12)), (4028, "label", "Ratio", (32, 16), (28, 12)),
    (4014, "edit", None, (8, 32), (20, 12)), (4030, "label", "Comp", (32, 32), (28, 12)),
    (4017, "edit", None, (8, 48), (20, 12)), (4032, "label", "1stExt", (32, 48), (28, 12)),
    (4018, "edit", None, (8, 64), (20, 12)), (4034, "label", "Sample", (32, 64), (28, 12)),
    (4021, "edit", None, (64, 16), (20, 12)), (4029, "label", "Weight", (88, 16), (24, 12)),
    (4022, "edit", None, (64, 32), (20, 12)), (4031, "label", "LeadIn", (88, 32), (24, 12)),
    (4023, "edit", None, (64, 48), (20, 12)), (4033, "label", "Tail", (88, 48), (24, 12)),
    (4024, "edit", None, (64, 64), (20, 12)), (4035, "label", "Farns", (88, 64), (24, 12)),
    (-1, "group", "CW Mode", (4, 84), (51, 28)),
    (4025, "list", None, (8, 96), (43, None)),
    (-1, "group", "Paddle Hang", (64, 84), (52, 28)),
    (4026, "list", None, (68, 96), (44, None)),
    (-1, "group", "Program Startup", (4, 120), (112, 44)),
    (4064, "check", "Open TCP/IP Connection", (16, 140), (84, 10)),
    (-1, "group", "Mode Register", (120, 4), (64, 100)),
    (4038, "check", "Swap", (128, 16), (52, 10)),
    (4039, "check", "AutoSpace", (128, 28), (52, 10)),
    (4040, "check", "CT Spacing", (128, 40), (52, 10)),
    (4041, "check", "Paddle Dog", (128, 52), (52, 10)),
    (4042, "check", "Paddle Echo", (128, 64), (52, 10)),
    (4043, "check", "Serial Echo", (128, 76), (52, 10)),
    (4085, "check", "Letter Paddle", (128, 88), (52, 10)),
    (-1, "group", "Sidetone", (120, 108), (64, 56)),
    (4051, "check", "Paddle Only", (128, 120), (52, 10)),
    (4098, "label", "Frequency", (128, 132), (36, 8)),
    (4053, "list", None, (128, 144), (44, None)),
    (-1, "group", "Speed Pot", (188, 4), (72, 56)),
    (4045, "edit", None, (196, 16), (20, 12)), (4049, "label", "Max WPM", (220, 16), (36, 12)),
    (4046, "edit", None, (196, 32), (20, 12)), (4050, "label", "Min WPM", (220, 32), (36, 12)),
    (4047, "check", "Pot Lock", (196, 48), (48, 10)),
    (-1, "group", "Remote ZT", (188, 64), (72, 40)),
    (4094, "check", "Port1", (192, 76), (28, 12)),
    (4095, "check", "Port2", (224, 76), (32, 12)),
    (4093, "check", "PTT", (192, 88), (28, 12)),
    (4097, "check", "Tone", (224, 88), (32, 12)),
    (-1, "group", "Local ZT", (188, 108), (72, 56)),
    (4068, "list", None, (192, 120), (36, None)),
    (4073, "check", "On", (232, 120), (24, 12)),
    (4091, "check", "Port1", (192, 136), (28, 12)),
    (4092, "check", "Port2", (224, 136), (32, 12)),
    (4063, "check", "PTT", (192, 148), (28, 12)),
    (4096, "check", "Tone", (224, 148), (32, 12)),
    (-1, "group", "Network I/F", (264, 4), (76, 128)),
    (4055, "radio", "Network Off", (268, 16), (56, 10)),
    (4056, "radio", "Net Client", (268, 28), (56, 10)),
    (4057, "radio", "Net Server", (268, 40), (56, 10)),
    (4061, "label", "IP Address", (268, 56), (40, 10)),
    (4059, "edit", None, (268, 68), (68, 12)),
    (4060, "edit", None, (268, 84), (28, 12)), (4062, "label", "IP Port", (300, 84), (32, 12)),
    (4083, "check", "IP Addr Override", (272, 100), (64, 10)),
    (4088, "list", None, (268, 112), (68, None)),
    (2, "button", "Cancel", (264, 140), (36, 16)),
    (4067, "button", "Done", (304, 140), (36, 16)),
]

LISTS = {
    CW_MODE: ["Iambic A", "Iambic B", "Ultimatic", "UltimDah", "UltimDit", "VibroBug"],
    PADDLE_HANG: ["1.0 Word", "1.3 Word", "1.6 Word", "2.0 Word"],
    SIDETONE: ["4000 Hz", "2000 Hz", "1333 Hz", "1000 Hz", "800 Hz", "666 Hz", "571 Hz", "500 Hz",
               "444 Hz", "400 Hz"],
    ROLE: ["Converse", "ControlPoint", "RemoteSide"],
}

# A record unlike the defaults in every field the dialog shows: mode register Swap, CT
# spacing, Ultimatic; pins UltimDah, "1.3 Word", Port1, PTT; remote Port2 and Tone.
KEYER = bytes([0x20 | 0x08 | 0x01, 16, 5, 60, 3, 4, 10, 30, 7, 8, 20, 40, 45, 0x80 | 0x10 | 0x04 | 0x01, 0])
RECORD = dict(keyer_defaults=KEYER, remote_pin_config=0x0A, net_flags=0x01 | 0x80 | 0x20,
              host=b"127.0.0.1", tcp_port=4321)


def muldiv(a, b, c):
    return (2 * a * b + c) // (2 * c)


def layout_problems(controls, units):
    bx, by = units
    problems = []
    if [c.id for c in controls] != [row[0] for row in SETUP_CONTROLS]:
        return [f"controls in this order: {[c.id for c in controls]}"]
    for c, (cid, kind, text, (x, y), (w, h)) in zip(controls, SETUP_CONTROLS):
        if not KINDS[kind](c):
            problems.append(f"{cid} {text}: not a {kind} (class {c.cls}, style {c.style:x})")
        if text is not None and c.text != text:
            problems.append(f"{cid}: text {c.text!r} instead of {text!r}")
        want = (muldiv(x, bx, 4), muldiv(y, by, 8), muldiv(w, bx, 4)) + (() if h is None else (muldiv(h, by, 8),))
        if c.rect[:len(want)] != want:
            problems.append(f"{cid} {text}: at {c.rect} px instead of {want} ({x},{y} {w}x{h} units)")
    return problems


@pytest.fixture
def shown(station):
    station.write_config(cfg.image(**RECORD))
    station.start_and_wait()
    return open_setup(station)


def test_the_dialog_shows_the_record(station, shown):
    dialog = shown
    window = next(w for w in station.driver.windows() if w.caption == CAPTION)
    assert window.style & WS_CAPTION == WS_CAPTION and window.style & WS_SYSMENU and window.style & DS_MODALFRAME
    assert not next(w for w in station.driver.windows() if w.cls == "LonvarClass").enabled, "modal"
    assert layout_problems(station.driver.controls(dialog.hwnd), station.driver.base_units("MS Sans Serif", 8)) == []

    numbers = {RATIO: "45", COMP: "8", FIRST_EXT: "7", SAMPLE: "40", WEIGHT: "60", LEAD_IN: "3", TAIL: "4",
               FARNS: "20", MAX_WPM: "40", MIN_WPM: "10", ADDRESS: "127.0.0.1", PORT: "4321"}
    assert {cid: dialog.text(cid) for cid in numbers} == numbers

    for list_id, entries in LISTS.items():
        assert dialog.list(list_id).entries == entries
    assert dialog.selected_entry(CW_MODE) == "UltimDah"
    assert dialog.selected_entry(PADDLE_HANG) == "1.3 Word"
    assert dialog.selected_entry(SIDETONE) == "800 Hz"
    assert dialog.selected_entry(ROLE) == "ControlPoint"

    boxes = {SWAP: True, AUTOSPACE: False, CT_SPACING: True, PADDLE_DOG: True, PADDLE_ECHO: False,
             SERIAL_ECHO: False, LETTER_PADDLE: True, PADDLE_ONLY: False, OPEN_AT_STARTUP: False,
             POT_LOCK: False, REMOTE_PORT1: False, REMOTE_PORT2: True, REMOTE_PTT: False, REMOTE_TONE: True,
             KEYER_ON: True, LOCAL_PORT1: True, LOCAL_PORT2: False, LOCAL_PTT: True, LOCAL_TONE: False,
             NET_OFF: False, NET_CLIENT: True, NET_SERVER: False, ADDRESS_OVERRIDE: False}
    assert {cid: dialog.checked(cid) for cid in boxes} == boxes

    enabled = dialog.enabled()
    assert not enabled[POT_LOCK], "no keyer attached"
    assert enabled[ADDRESS] and enabled[PORT] and not enabled[ADDRESS_OVERRIDE], "a Client"
    assert all(enabled[cid] for cid in KEYER_FIELDS + LOCAL_KEYER if cid != POT_LOCK)


@pytest.mark.parametrize("way_out", ["Cancel", "Esc", "close box"])
def test_cancel_escape_and_the_close_box_store_nothing(station, shown, way_out):
    dialog = shown
    before = station.read_config()
    dialog.type_into(WEIGHT, "70")
    dialog.click(NET_SERVER)
    dialog.choose(ROLE, "RemoteSide")
    if way_out == "Cancel":
        station.driver.click(dialog.hwnd, CANCEL)
    elif way_out == "Esc":
        station.driver.key(dialog.hwnd, "ESCAPE")
    else:
        station.driver.close_box(dialog.hwnd)
    dialog.wait_closed()
    station.wait_until_focus(TYPING_PANE)
    assert station.read_config() == before

    # Nothing reached the record either: the next opening shows the file's values.
    again = open_setup(station)
    assert again.text(WEIGHT) == "60"
    assert again.checked(NET_CLIENT) and not again.checked(NET_SERVER)
    assert again.selected_entry(ROLE) == "ControlPoint"


def test_role_remote_side_greys_out_the_keyer(station, shown):
    dialog = shown
    dialog.choose(ROLE, "RemoteSide")
    enabled = dialog.enabled()
    assert [cid for cid in KEYER_FIELDS + LOCAL_KEYER if enabled[cid]] == []
    assert all(enabled[cid] for cid in (OPEN_AT_STARTUP, NET_OFF, NET_CLIENT, NET_SERVER, ADDRESS, PORT, ROLE,
                                        CANCEL, DONE))

    dialog.choose(ROLE, "Converse")
    enabled = dialog.enabled()
    assert [cid for cid in KEYER_FIELDS + LOCAL_KEYER if not enabled[cid]] == []

    # Without "On" the local port controls stay grey when the keyer fields come back.
    dialog.set_check(KEYER_ON, False)
    assert [cid for cid in LOCAL_KEYER if dialog.enabled()[cid]] == []
    dialog.choose(ROLE, "RemoteSide")
    dialog.choose(ROLE, "ControlPoint")
    enabled = dialog.enabled()
    assert enabled[KEYER_ON] and enabled[WEIGHT] and enabled[CW_MODE]
    assert [cid for cid in LOCAL_KEYER if enabled[cid]] == []
    dialog.set_check(KEYER_ON, True)
    assert all(dialog.enabled()[cid] for cid in LOCAL_KEYER)


def test_network_radios_and_override_set_the_address_controls(station, shown):
    dialog = shown
    dialog.click(NET_SERVER)
    enabled = dialog.enabled()
    assert (enabled[ADDRESS], enabled[PORT], enabled[KEYER_ON], enabled[ADDRESS_OVERRIDE]) == (False, True, False, True)
    dialog.set_check(ADDRESS_OVERRIDE, True)
    assert dialog.enabled()[ADDRESS]
    dialog.click(NET_OFF)
    enabled = dialog.enabled()
    assert (enabled[ADDRESS], enabled[PORT], enabled[KEYER_ON], enabled[ADDRESS_OVERRIDE]) == (False, False, True, False)
    dialog.click(NET_CLIENT)
    enabled = dialog.enabled()
    assert (enabled[ADDRESS], enabled[PORT], enabled[KEYER_ON], enabled[ADDRESS_OVERRIDE]) == (True, True, True, False)
