"""The main window as it comes up, its keys, its ways out, the About box, and Open/Close of
a station whose keyer and network are both switched off."""

import os
import re

import pytest

from lonvar_e2e import config as cfg
from lonvar_e2e import ids
from lonvar_e2e.builds import main_window_caption

WS_TABSTOP, WS_BORDER, WS_VSCROLL = 0x10000, 0x800000, 0x200000
WS_EX_CLIENTEDGE = 0x200
WS_POPUP, DS_SYSMODAL, DS_MODALFRAME, DS_3DLOOK = 0x80000000, 0x2, 0x80, 0x4
WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME = (
    0xC00000, 0x80000, 0x20000, 0x10000, 0x40000)
ES_MULTILINE, ES_AUTOVSCROLL, ES_AUTOHSCROLL, ES_NUMBER = 0x4, 0x40, 0x80, 0x2000
BS_TYPE, BS_PUSHBUTTON, BS_GROUPBOX = 0xF, 0x0, 0x7
SS_TYPE, SS_LEFT, SS_CENTER, SS_ICON, SS_CENTERIMAGE = 0x1F, 0x0, 0x1, 0x3, 0x200
SBS_VERT = 0x1

OLD_TIME = 1_000_000_000


def bordered(c):
    return bool(c.style & WS_BORDER or c.exstyle & WS_EX_CLIENTEDGE)


# What each kind of control of the window's table is, in class and style bits.
KINDS = {
    "echo line": lambda c: c.cls == "Edit" and not c.style & ES_MULTILINE and c.style & ES_AUTOHSCROLL
    and bordered(c) and not c.style & WS_TABSTOP,
    "typing pane": lambda c: c.cls == "Edit" and c.style & ES_MULTILINE and c.style & ES_AUTOVSCROLL
    and c.style & WS_VSCROLL and bordered(c) and c.style & WS_TABSTOP,
    "wpm edit": lambda c: c.cls == "Edit" and c.style & ES_NUMBER and c.style & ES_MULTILINE
    and c.style & ES_AUTOHSCROLL and bordered(c) and c.style & WS_TABSTOP,
    "group": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_GROUPBOX,
    "button": lambda c: c.cls == "Button" and c.style & BS_TYPE == BS_PUSHBUTTON and c.style & WS_TABSTOP,
    "arrows": lambda c: c.cls == "ScrollBar" and c.style & SBS_VERT,
    "status": lambda c: c.cls == "Static" and c.style & SS_TYPE == SS_LEFT and c.style & SS_CENTERIMAGE,
    "centred": lambda c: c.cls == "Static" and c.style & SS_TYPE == SS_CENTER,
    "icon": lambda c: c.cls == "Static" and c.style & SS_TYPE == SS_ICON,
}

# The main window's controls in tab order: id, kind, text at start-up, position, size
# (dialog units). The WPM edit shows the default speed; status texts start empty except
# the two that initialisation sets.
MAIN_CONTROLS = [
    (ids.IDC_ECHO_LINE, "echo line", "", (4, 4), (160, 12)),
    (ids.IDC_TYPING_PANE, "typing pane", "", (4, 20), (160, 32)),
    (ids.IDC_GROUP_MSGS, "group", "Msgs", (4, 64), (56, 40)),
    (ids.IDC_M1, "button", "M1", (8, 76), (16, 12)),
    (ids.IDC_M2, "button", "M2", (24, 76), (16, 12)),
    (ids.IDC_M3, "button", "M3", (40, 76), (16, 12)),
    (ids.IDC_M4, "button", "M4", (8, 88), (16, 12)),
    (ids.IDC_M5, "button", "M5", (24, 88), (16, 12)),
    (ids.IDC_M6, "button", "M6", (40, 88), (16, 12)),
    (ids.IDC_GROUP_CONTROL, "group", "Control", (64, 64), (56, 40)),
    (ids.IDC_CLEAR, "button", "Clear", (68, 76), (24, 12)),
    (ids.IDC_TUNE, "button", "Tune", (92, 76), (24, 12)),
    (ids.IDC_PAUSE, "button", "Pause", (68, 88), (24, 12)),
    (ids.IDC_OPEN_CLOSE, "button", "Open", (92, 88), (24, 12)),
    (ids.IDC_GROUP_WPM, "group", "WPM", (124, 64), (40, 32)),
    (ids.IDC_WPM_EDIT, "wpm edit", "16", (128, 76), (20, 12)),
    (ids.IDC_SPEED_ARROWS, "arrows", "", (148, 72), (11, 20)),
    (ids.IDC_SETUP, "button", "Setup", (132, 112), (28, 12)),
    (ids.IDC_EXIT, "button", "Exit", (132, 128), (28, 12)),
    (ids.IDC_BREAKIN_STATUS, "status", "", (100, 120), (20, 8)),
    (ids.IDC_BUSY_STATUS, "status", "", (100, 108), (20, 8)),
    (ids.IDC_NETWORK_STATUS, "status", "No Network Connection", (4, 120), (92, 8)),
    (ids.IDC_LOCAL_KEYER_STATUS, "status", "Local Zentor Closed", (4, 108), (92, 8)),
    (ids.IDC_REMOTE_VERSION, "status", "", (4, 132), (92, 8)),
    (ids.IDC_HEARTBEAT, "centred", "", (132, 100), (28, 8)),
    (ids.IDC_REMOTE_PADDLE, "centred", "", (100, 132), (20, 8)),
    # Below the others, in room the window grew by: the link's health (timed paddle).
    (ids.IDC_LINK_HEALTH, "status", "", (4, 146), (160, 8)),
]

ABOUT_CONTROLS = [
    (ids.IDC_ABOUT_TITLE, "centred", (52, 8), (148, 8)),
    (ids.IDC_ABOUT_VERSION, "centred", (52, 24), (148, 8)),
    (ids.IDC_ABOUT_OS, "centred", (52, 40), (148, 8)),
    (ids.IDC_ABOUT_ICON, "icon", (12, 12), None),  # an icon control takes the size of its icon
    (1, "button", (104, 56), (45, 15)),
]


def muldiv(a, b, c):
    return (2 * a * b + c) // (2 * c)


def to_pixels(units, pos, size):
    """Dialog units to pixels, as the dialog manager places a template's controls."""
    bx, by = units
    (x, y), (w, h) = pos, size or (0, 0)
    return muldiv(x, bx, 4), muldiv(y, by, 8), muldiv(w, bx, 4), muldiv(h, by, 8)


def check_layout(controls, table, units):
    problems = []
    for cid, kind, pos, size in table:
        c = controls.get(cid)
        if c is None:
            problems.append(f"{cid}: missing")
            continue
        if not KINDS[kind](c):
            problems.append(f"{cid}: not a {kind} (class {c.cls}, style {c.style:x}, exstyle {c.exstyle:x})")
        want = to_pixels(units, pos, size)
        got = c.rect if size else c.rect[:2]
        if got != want[:len(got)]:
            problems.append(f"{cid}: at {got} px instead of {want[:len(got)]} px ({pos} {size} units)")
        if not c.visible:
            problems.append(f"{cid}: hidden")
    return problems


def free_point(controls, rect):
    """A point inside rect (x, y, w, h) that no other control covers: bare window surface."""
    x0, y0, w, h = rect
    for y in range(y0 + h - 3, y0 + 2, -1):
        for x in range(x0 + w - 3, x0 + 2, -1):
            if not any(cx <= x < cx + cw and cy <= y < cy + ch and (cx, cy, cw, ch) != rect
                       for cx, cy, cw, ch in (c.rect for c in controls.values())):
                return x, y
    raise AssertionError(f"no free point in {rect}")


@pytest.fixture
def main(station):
    station.start_and_wait()
    return station


def test_main_window_controls_texts_and_layout(main):
    windows = main.driver.windows()
    assert [(w.cls, w.caption) for w in windows] == [("LonvarClass", main_window_caption())]
    style = windows[0].style
    assert style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU and style & WS_MINIMIZEBOX
    assert style & DS_MODALFRAME and style & DS_3DLOOK
    assert not style & WS_MAXIMIZEBOX and not style & WS_THICKFRAME, "fixed size, no maximize box"

    controls = main.controls()
    assert list(controls) == [row[0] for row in MAIN_CONTROLS], "controls in tab order"
    texts = {cid: controls[cid].text for cid in controls}
    assert texts == {row[0]: row[2] for row in MAIN_CONTROLS}
    units = main.driver.base_units("MS Sans Serif", 8)
    assert check_layout(controls, [(c, k, p, s) for c, k, _, p, s in MAIN_CONTROLS], units) == []
    assert all(c.enabled for c in controls.values())
    assert main.focus_id() == ids.IDC_TYPING_PANE, "the typing pane has the focus"


@pytest.mark.parametrize("speed, shown, enabled", [
    (0, "", False),   # speed follows the keyer's pot: no speed to show, no typing
    (5, "5", True),
    (255, "255", True),
])
def test_wpm_edit_shows_the_stored_speed(station, speed, shown, enabled):
    station.write_config(cfg.image(keyer_defaults=bytes([0, speed]) + cfg.FACTORY_KEYER_DEFAULTS[2:]))
    station.start_and_wait()
    wpm = station.controls()[ids.IDC_WPM_EDIT]
    assert (wpm.text, wpm.enabled) == (shown, enabled)


@pytest.mark.parametrize("route, key", [
    ("typing pane", "RETURN"),   # the focused control gets the key
    ("dialog", "RETURN"),        # the dialog manager makes command 1 of it
    ("dialog", "ESCAPE"),        # the dialog manager makes command 2 of it
])
def test_enter_and_escape_do_not_close_the_window(main, route, key):
    window = main.main_window()
    if route == "dialog":
        main.driver.key_to(window, key)
    else:
        main.driver.key(window, key)
    main.barrier(window, ids.IDC_EXIT)
    assert main.running() and main.driver.alive(window)
    assert main.text(ids.IDC_TYPING_PANE) == "", "Enter is neither shown nor sent"
    assert main.focus_id() == ids.IDC_TYPING_PANE


@pytest.mark.parametrize("control", [ids.IDC_TYPING_PANE, ids.IDC_WPM_EDIT])
def test_escape_in_a_multiline_edit_does_not_end_the_program(main, control):
    # A multi-line edit in a dialog closes the dialog on Escape by itself; the typing
    # pane and the WPM edit keep the key from doing so.
    window = main.main_window()
    if control != ids.IDC_TYPING_PANE:
        main.driver.click(window, control)
    main.wait_until_focus(control)
    main.driver.key(window, "ESCAPE")
    main.barrier(window, ids.IDC_EXIT)
    assert main.running() and main.driver.alive(window)


@pytest.mark.parametrize("way_out", ["Exit button", "close box"])
def test_exit_ends_with_code_0_and_leaves_the_config_file(station, way_out):
    content = cfg.image()
    station.write_config(content)
    os.utime(station.config_path, (OLD_TIME, OLD_TIME))
    window = station.start_and_wait()

    if way_out == "Exit button":
        station.driver.click(window, ids.IDC_EXIT)
    else:
        station.driver.close_box(window)

    assert station.wait_exit() == 0
    assert station.read_config() == content
    assert station.config_path.stat().st_mtime == OLD_TIME, "the config file was written"
    assert sorted(p.name for p in station.app_dir.iterdir()) == ["lonvar.cfg", "lonvar.exe"]


VERSION_LINE = re.compile(r"Ver 1\.5, Built ([01]\d|2[0-3]):[0-5]\d:[0-5]\d, "
                          r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( [1-9]|[12]\d|3[01]) \d{4} ")


@pytest.mark.parametrize("where", ["status text", "group box", "window surface"])
def test_right_click_on_the_surface_opens_the_about_box(main, where):
    window = main.main_window()
    controls = main.controls()
    if where == "status text":
        point = controls[ids.IDC_LOCAL_KEYER_STATUS].centre
    elif where == "group box":
        point = free_point(controls, controls[ids.IDC_GROUP_MSGS].rect)
    else:  # below the panes, left of the groups
        pane, msgs = controls[ids.IDC_TYPING_PANE].rect, controls[ids.IDC_GROUP_MSGS].rect
        point = free_point(controls, (0, pane[1] + pane[3], msgs[0], msgs[1]))
    target = main.driver.right_click(window, *point)
    assert target[0] == window, f"the click at {point} reached {target}, not the window"

    about = main.wait_box("About Lonvar")
    texts = {c.id: c.text for c in main.driver.controls(about.hwnd)}
    assert texts[ids.IDC_ABOUT_TITLE] == "Lonvar - Internet Capable ZT"
    assert VERSION_LINE.fullmatch(texts[ids.IDC_ABOUT_VERSION]), repr(texts[ids.IDC_ABOUT_VERSION])
    assert texts[ids.IDC_ABOUT_OS] == "Operating System is Win7"
    assert texts[1] == "OK"


def test_about_box_layout_and_its_ways_out(main):
    window = main.main_window()
    main.driver.right_click(window, *main.controls()[ids.IDC_LOCAL_KEYER_STATUS].centre)
    about = main.wait_box("About Lonvar")
    info = next(w for w in main.driver.windows() if w.hwnd == about.hwnd)
    assert info.style & WS_POPUP and info.style & WS_CAPTION == WS_CAPTION and info.style & WS_SYSMENU
    assert info.style & DS_SYSMODAL, "the About box is system-modal"
    assert not next(w for w in main.driver.windows() if w.hwnd == window).enabled, "it is modal"
    units = main.driver.base_units("MS Sans Serif", 8)
    assert check_layout(main.controls(about.hwnd), ABOUT_CONTROLS, units) == []
    assert main.driver.has_icon(about.hwnd, ids.IDC_ABOUT_ICON), "the program icon shows in the About box"

    # Escape (command 2) leaves it open.
    main.driver.key(about.hwnd, "ESCAPE")
    main.barrier(about.hwnd, 1)
    assert main.driver.alive(about.hwnd), "Escape closed the About box"

    main.press_button(about, "OK")
    main.wait_box_gone(about)
    assert main.running()
    assert main.focus_id() == ids.IDC_TYPING_PANE, "the focus goes back to the typing pane"


CONNECT_LOG = "---Begin Connect Log----------------"


def test_open_with_keyer_and_network_off(station):
    content = cfg.image(net_flags=cfg.NET_LOCAL_KEYER_OFF)
    station.write_config(content)
    os.utime(station.config_path, (OLD_TIME, OLD_TIME))
    window = station.start_and_wait()

    station.driver.click(window, ids.IDC_OPEN_CLOSE)
    station.wait_text(ids.IDC_OPEN_CLOSE, "Close")
    assert station.text(ids.IDC_TYPING_PANE) == CONNECT_LOG
    assert (station.text(ids.IDC_LOCAL_KEYER_STATUS), station.text(ids.IDC_NETWORK_STATUS)) == (
        "Local Zentor Closed", "No Network Connection")
    station.wait_until_focus(ids.IDC_TYPING_PANE)

    # Nothing was opened: no keyer attached, no link. The next press is chosen by those
    # facts, not by the button's text, so it opens again rather than closing.
    station.driver.click(window, ids.IDC_OPEN_CLOSE)
    station.barrier(window, ids.IDC_EXIT)
    assert station.text(ids.IDC_OPEN_CLOSE) == "Close"
    assert station.text(ids.IDC_TYPING_PANE).endswith(CONNECT_LOG)
    assert (station.text(ids.IDC_LOCAL_KEYER_STATUS), station.text(ids.IDC_NETWORK_STATUS)) == (
        "Local Zentor Closed", "No Network Connection")
    assert station.read_config() == content
    assert station.config_path.stat().st_mtime == OLD_TIME, "Open does not save the settings"
