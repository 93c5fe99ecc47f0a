// Placeholder relay until the peer link is built: no peer is ever connected, so every
// keyer event stays local.
#include "peer/relay.h"

#include "app/console_state.h"
#include "app/main_window.h"
#include "keyer/keyer.h"
#include "peer/packet.h"
#include "resources/resource_ids.h"

#include <cstdio>

std::atomic<std::uint8_t> pot_speed{0};

// Returns 1 for a kind handled here and 0 for any other, which changes nothing.
int route_keyer_event(int kind, std::uint8_t value) {
    switch (kind) {
    case keyer_event_status:
        console.keyer_status_byte = value;
        window_set_text(IDC_BREAKIN_STATUS, (value & 0x02) ? "BrkIn" : " ");
        window_set_text(IDC_BUSY_STATUS, (value & 0x04) ? "Busy" : " ");
        window_set_text(IDC_BREAKIN_STATUS, (value & 0x10) ? "Wait" : " ");
        return 1;
    case keyer_event_speed_pot:
        // The reading is stored even while pot_lock is 0; only a nonzero pot_lock passes it on to
        // the speed box and the keyer.
        pot_speed = value;
        if (console.pot_lock != 0) {
            char text[8];
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
            window_set_text(IDC_WPM_EDIT, text);
            keyer_set_speed(value);
        }
        return 1;
    case keyer_event_echo: {
        // The second element ends the string, since pane_append is given text and not a single
        // character.
        const char text[2] = {static_cast<char>(value), 0};
        pane_append(IDC_ECHO_LINE, text);
        return 1;
    }
    default:
        return 0;
    }
}

void peer_dispatch(const std::uint8_t*) {}
void peer_push_defaults() { keyer_load_defaults(settings.keyer_defaults); }
// The link's own peer_send also returns -1 when there is no connection socket.
int peer_send(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint8_t*) { return -1; }
