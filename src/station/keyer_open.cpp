// The keyer half of the Open action with its connect log, and the keyer's status text.
#include "station/keyer_open.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_events.h"
#include "keyer/keyer_port.h"
#include "settings/settings_record.h"
#include "station/console_display.h"
#include "station/key_release.h"
#include "station/relay.h"
#include "station/station_state.h"
#include "station/view.h"

#include <cstdio>

namespace {

const char* port_failure_text(int code) {
    switch (code) {
    case port_set_state_failed: return "SetComState Failed!";
    case port_get_state_failed: return "GetComState Failed!";
    case port_open_failed: return "Com Open Failed!";
    default: return "Unknown Com Error!";
    }
}

const char* attach_failure_text(int code) {
    switch (code) {
    case attach_no_version: return "ZT does not respond";
    case attach_echo_mismatch: return "Echo Mismatch";
    case attach_no_echo: return "No Echo Response";
    default: return "Keyer Threads Failed";
    }
}

int attach_and_load(const KeyerDefaults& block, bool reattach = false);

}  // namespace

// Whatever an earlier run or another program left keying on the keyer is let go before
// the settings reach it.
int keyer_open_for_station() { return attach_and_load(settings.keyer_defaults); }

int keyer_reattach_for_station() {
    // The attach lets go of tune and pause with the rest: the buttons say so from now on,
    // also while no keyer answers yet. The dead attachment lets go first: its last pass
    // writes what it still owes once the port works, and that must not be a Tune switched
    // on while the port was gone.
    station_release_key();
    keyer_detach();  // its host close reaches no one; the loops end and the port closes
    station.keyer_online = 0;
    station.keyer_port_failing = false;
    log_append("\r\nKeyer device back: attaching it again");
    // Mid-link the keyer gets what the link put in force: the stored block would unmute a
    // linked Converse keyer under its peer, or undo what a ControlPoint loaded.
    if (attach_and_load(keyer_block_in_force(), true) != 0) return 1;
    station.keyer_port_failing = true;  // still no keyer: the next try may find it answering
    return 0;
}

namespace {

int attach_and_load(const KeyerDefaults& block, bool reattach) {
    const unsigned port = settings.com_port;
    char label[160];
    keyer_port_label(port, label, sizeof label);
    char text[sizeof label + 16];
    std::snprintf(text, sizeof text, "\r\nOpen Com:%s ", label);
    log_append(text);
    const int opened = keyer_open_port(port);
    if (opened != 0) {
        log_append(port_failure_text(opened));
        log_append("\r\nCheck com port settings.");
        keyer_close_port();  // free for the next Open and for other programs
        return 0;
    }

    log_append("\r\nAttach Local ZT: ");
    std::uint8_t version = 0;
    const int attached = keyer_attach(&version);
    if (attached != 0) {
        log_append(attach_failure_text(attached));
        // The window shows the key let go since the reattach began; the keyer that was
        // attached on this port may hear what it cannot answer, and still key a tune the
        // dead attachment could not switch off.
        if (reattach) keyer_write_release_unattached();
        keyer_close_port();
        return 0;
    }
    keyer_link.version = version;
    // The release goes out first in the writer's next pass, before the settings.
    keyer_release();

    log_append("\r\nLoad Local ZT settings...");
    keyer_load_defaults(block);
    if (keyer_link.extended != 0)
        keyer_select_extended_mode();
    else
        keyer_select_legacy_mode();
    log_append("Done");
    station.keyer_online = 1;
    keyer_report_port(true);
    return 1;
}

}  // namespace
