#include "station/console_start.h"

#include "station/console_display.h"
#include "station/station_state.h"
#include "station/key_release.h"
#include "station/clock.h"
#include "station/view.h"
#include "keyer/keyer.h"
#include "station/keyer_open.h"
#include "station/link/client_relink.h"
#include "station/link/link.h"
#include "settings/settings.h"

#include <cstdio>

namespace {

// How long Exit waits for the writer to put the release on the line; a keyer that no
// longer reads cannot hold the program open.
constexpr unsigned exit_release_wait_ms = 2000;

}  // namespace

bool console_init() {
    // A config file that exists but cannot be read has been reported; the program ends
    // without writing anything, so the operator's stored messages stay on disk.
    if (settings_load() == settings_load_refused) return false;

    const unsigned speed = settings.keyer_defaults.speed_wpm;
    if (speed == 0) {
        // Speed 0 means the keyer's pot sets the speed: the edit waits for its reports.
        show_speed_text("");
        enable_speed_entry(false);
        station.pot_lock = 1;
    } else {
        show_speed(speed);
        enable_speed_entry(true);
        station.pot_lock = 0;
    }

    station.peer_connected = 0;
    station.peer_pending = 0;
    station.peer_busy = 0;
    show_keyer_status("Local Zentor Closed");
    show_link_status("No Network Connection");
    return true;
}

void console_open_at_startup() {
    if (settings.open_at_startup == 0) return;
    // A Server gives the rest of the machine time to bring its network up first.
    if (net_mode(settings.net_flags) == net_mode_server) sleep_ms(30000);
    if (station_open() != 0) {
        show_open_close("Close");
        sleep_ms(250);
        station.pause_on = 0;
    }
}

int station_open() {
    log_append("---Begin Connect Log----------------");
    if ((settings.net_flags & net_local_keyer_off) == 0) {
        if (keyer_open_for_station() == 0) return 0;
    }
    if (net_mode(settings.net_flags) == net_mode_off) return 1;
    const int opened = link_open();
    if (opened != 0) client_relink_opened();
    return opened;
}

void station_close() {
    // The key is let go before anything else reaches the keyer; the legacy set and host
    // close follow it on the line.
    station_release_key();
    if (station.keyer_online != 0) {
        settings_save();  // speed and other changes made in memory reach the file
        keyer_select_legacy_mode();
        keyer_detach();
        station.keyer_online = 0;
        show_keyer_status("Local Zentor Closed");
    }
    client_relink_closed();
    link_close();
    show_open_close("Open");
}

namespace {

// The process may end at any moment after this: the release must be on the line first.
void release_key_before_the_end() {
    station_release_key();
    for (unsigned waited = 0; !keyer_release_written() && waited < exit_release_wait_ms; ++waited) sleep_ms(1);
}

}  // namespace

void station_exit() {
    // The process ends with the dialog. The keyer stays attached on the wire side (no
    // legacy set, no host close).
    release_key_before_the_end();
    link_shutdown();
}

void station_session_ending() { release_key_before_the_end(); }

void open_close_command() {
    // A keyer whose port failed belongs to an open station, also after a try at attaching
    // it again found no keyer answering: the button closes.
    const bool keyer_open = station.keyer_online != 0 || station.keyer_port_failing;
    if (!keyer_open && station.peer_pending == 0 && station.peer_connected == 0) {
        if (station_open() != 0) {
            show_open_close("Close");
            sleep_ms(100);
            keyer_request_pot();
            station.pause_on = 0;
        }
    } else {
        station_close();
        // Closed, nothing is attached again when the port comes back.
        if (station.keyer_port_failing.exchange(false))
            show_keyer_status("Local Zentor Closed");
    }
    focus_typing_pane();
}

