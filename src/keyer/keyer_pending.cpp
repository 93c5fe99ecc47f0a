// Placeholder for the keyer link until the serial port and attachment are built:
// the Open action reports that no COM port could be opened.
#include "keyer/keyer.h"

#include "app/main_window.h"
#include "resources/resource_ids.h"
#include "settings/settings_record.h"

#include <cstdio>

int keyer_open_for_station() {
    char text[32];
    std::snprintf(text, sizeof text, "\r\nOpen Com:%u ", static_cast<unsigned>(settings.com_port));
    pane_append(IDC_TYPING_PANE, text);
    pane_append(IDC_TYPING_PANE, "Com Open Failed!");
    pane_append(IDC_TYPING_PANE, "\r\nCheck com port settings.");
    return 0;
}

int keyer_detach() { return keyer_not_attached; }
int keyer_select_legacy_mode() { return keyer_not_attached; }
int keyer_request_pot() { return keyer_not_attached; }
int keyer_ring_full() { return keyer_not_attached; }
