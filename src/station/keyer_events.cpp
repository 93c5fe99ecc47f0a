// What the keyer link reports, taken up by the station.
#include "keyer/keyer_events.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "station/view.h"
#include "station/relay.h"
#include "station/station_state.h"

#include <cstdio>

int route_keyer_event(int kind, std::uint8_t value) {
    switch (kind) {
    case keyer_event_status: relay_status(value); return 1;
    case keyer_event_speed_pot: relay_speed_pot(value); return 1;
    case keyer_event_echo: relay_echo(value); return 1;
    case keyer_event_paddle: relay_paddle(value); return 0;
    default: return 0;
    }
}

void keyer_fresh_attachment() {
    station.keyer_port_failing = false;
    station.keyer_status_byte = 0;
    station.pot_speed_from_keyer = 0;
}

void keyer_report_port(bool working) {
    station.keyer_port_failing = !working;
    if (!working) {
        // Its paddles are out of reach now: a contact they held closed is let go at the peer.
        relay_paddle_let_go();
        show_keyer_status("Local Zentor Port Failing");
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "Local Zentor V%u OnLine", static_cast<unsigned>(keyer_link.version));
    show_keyer_status(text);
}
