"""The main window's status texts fit their controls: every text the link's and the keyer's
status lines show is measured in the window's own font against the control's width (a
static text wider than its control wraps, and its one line shows only a part)."""

from lonvar_e2e import ids

FONT = ("MS Sans Serif", 8)   # the main dialog's font (src/resources/lonvar.rc)
NETWORK_TEXTS = ["No Network Connection", "Listening for Request....", "Waiting...", "Failed to connect",
                 "Connected to Client.", "Connected to server.", "Connection Closed",
                 "Network Connection Closed", "Proving key...", "Link silent"]
KEYER_TEXTS = ["Local Zentor Closed", "Local Zentor V23 OnLine", "Local Zentor Port Failing"]


def test_every_status_text_fits_its_control(station):
    hwnd = station.start_and_wait()
    controls = {c.id: c for c in station.driver.controls(hwnd)}
    too_wide = []
    for control_id, texts in ((ids.IDC_NETWORK_STATUS, NETWORK_TEXTS), (ids.IDC_LOCAL_KEYER_STATUS, KEYER_TEXTS)):
        room = controls[control_id].rect[2]
        for text in texts:
            width = station.driver.text_width(*FONT, text)
            print(f"{text!r}: {width} of {room} px")
            if width > room:
                too_wide.append(f"{text!r} takes {width} px of {room}")
    assert not too_wide, too_wide
