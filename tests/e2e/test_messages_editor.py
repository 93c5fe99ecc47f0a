"""The message editor, opened by a right click on a message button: its texts, the token
buttons, Restore, Save (the config file on disk), Cancel, the close box, Enter and Esc."""

from lonvar_e2e import config, ids
from lonvar_e2e.console import M_BUTTONS
from lonvar_e2e.wait import wait_until

EDITOR = "Message Editor"
TEXT, ARGUMENT = ids.IDC_EDITOR_TEXT, ids.IDC_EDITOR_ARGUMENT
SET_PTT, CLEAR_PTT = ids.IDC_EDITOR_SET_PTT, ids.IDC_EDITOR_CLEAR_PTT
MERGE, CANCEL_WPM = ids.IDC_EDITOR_MERGE, ids.IDC_EDITOR_CANCEL_WPM
SET_WPM, RESTORE = ids.IDC_EDITOR_SET_WPM, ids.IDC_EDITOR_RESTORE
SAVE, CANCEL = ids.IDC_EDITOR_SAVE, ids.IDC_EDITOR_CANCEL


def open_editor(station, n: int):
    hwnd = station.main_window()
    x, y = station.controls()[M_BUTTONS[n]].centre
    station.driver.right_click(hwnd, x, y)
    return station.wait_box(EDITOR, f"Message {n}")


def editor_text(station, box) -> str:
    return station.driver.item_text(box.hwnd, TEXT)


def field(data: bytes, n: int) -> bytes:
    at = config.MESSAGES + 256 * (n - 1)
    return data[at:at + 256]


def start(station, six=b"CQ"):
    station.write_config(config.image(net_flags=config.NET_LOCAL_KEYER_OFF,
                                      messages=(b"",) * 5 + (six,)))
    return station.start_and_wait()


def focus_on(station, box, control_id):
    station.barrier(box.hwnd, RESTORE)         # earlier clicks may still move the focus
    station.driver.click(box.hwnd, control_id)
    wait_until(lambda: station.driver.focus(box.hwnd)[1] == control_id, f"control {control_id} to take the focus")


def set_argument(station, box, text):
    focus_on(station, box, ARGUMENT)
    station.driver.key(box.hwnd, "END")
    for _ in range(4):
        station.driver.key(box.hwnd, "BACK")
    if text:
        station.driver.type(box.hwnd, text)
    station.barrier(box.hwnd, RESTORE)         # the typed characters are made from the keys


def test_token_buttons_insert_at_the_caret_and_restore_brings_the_stored_text_back(station):
    start(station)
    box = open_editor(station, 6)
    assert editor_text(station, box) == "CQ"
    for button in (SET_PTT, CLEAR_PTT, MERGE, CANCEL_WPM):
        station.driver.click(box.hwnd, button)
    for argument in ("5", "", "123"):
        set_argument(station, box, argument)
        station.driver.click(box.hwnd, SET_WPM)
    station.barrier(box.hwnd, RESTORE)
    assert editor_text(station, box) == "CQ[P][N][M][X][S05][S00][S123]"

    station.driver.click(box.hwnd, RESTORE)
    station.barrier(box.hwnd, CANCEL)
    assert editor_text(station, box) == "CQ"


def test_enter_and_esc_do_nothing(station):
    start(station)
    box = open_editor(station, 6)
    focus_on(station, box, TEXT)
    station.driver.key(box.hwnd, "RETURN")
    station.driver.key(box.hwnd, "ESCAPE")
    station.barrier(box.hwnd, RESTORE)
    assert station.driver.alive(box.hwnd)
    assert editor_text(station, box).replace("\r\n", "") == "CQ"


def test_save_stores_at_most_255_characters_and_writes_the_config_file(station):
    start(station)
    box = open_editor(station, 6)
    focus_on(station, box, TEXT)
    station.driver.key(box.hwnd, "END")
    station.driver.type(box.hwnd, "x" * 260)
    station.barrier(box.hwnd, RESTORE)
    station.driver.click(box.hwnd, SAVE)
    station.wait_box_gone(box)
    assert field(station.read_config(), 6) == b"CQ" + b"x" * 253 + b"\0"

    box = open_editor(station, 6)              # the editor now shows the stored text
    assert editor_text(station, box) == "CQ" + "x" * 253


def test_save_never_cuts_a_token_in_two(station):
    """A text too long for the field whose cut would fall inside "[K99]": the field keeps
    the text before the token, so no next message can complete it into a 99-second key."""
    start(station)
    box = open_editor(station, 6)
    focus_on(station, box, TEXT)
    station.driver.key(box.hwnd, "END")
    station.driver.type(box.hwnd, "x" * 250 + "[K99]")   # "CQ" + 250: the cut falls after "[K9"
    station.barrier(box.hwnd, RESTORE)
    station.driver.click(box.hwnd, SAVE)
    station.wait_box_gone(box)
    assert field(station.read_config(), 6) == b"CQ" + b"x" * 250 + b"\0" * 4


def test_cancel_and_the_close_box_change_nothing(station):
    start(station)
    before = station.read_config()
    for close in ("Cancel", "close box"):
        box = open_editor(station, 6)
        station.driver.click(box.hwnd, SET_PTT)
        station.barrier(box.hwnd, RESTORE)
        assert editor_text(station, box) == "CQ[P]"
        if close == "Cancel":
            station.driver.click(box.hwnd, CANCEL)
        else:
            station.driver.close_box(box.hwnd)
        station.wait_box_gone(box)
        assert station.read_config() == before
    box = open_editor(station, 6)
    assert editor_text(station, box) == "CQ"
