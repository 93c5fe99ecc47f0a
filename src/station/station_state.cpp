#include "station/station_state.h"

#include "keyer/keyer_link.h"
#include "messages/message_sender.h"
#include "peer/peer_link.h"
#include "settings/settings.h"
#include "settings/settings_state.h"
#include "station/link/link_pace.h"
#include "station/link/remote_safety.h"

#include <cstring>
#include <memory>

StationState station;

void station_state_reset() {
    std::memset(&settings, 0, sizeof settings);
    settings_defaults();
    settings_state_reset();

    keyer_state_reset();
    peer_state_reset();
    message_state_reset();

    // Every field back to its initial value, as the record's declaration gives it.
    std::destroy_at(&station);
    std::construct_at(&station);
    // The clocks the link measures from start now.
    remote_packet_seen();
    link_pace_starts();
}
