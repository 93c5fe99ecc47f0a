/*
 * Puts the shared state back group by group: the settings, the console's flags, then the keyer,
 * peer and message parts through their own resets, and last the link's timing, the refusal records
 * and the editor. The settings must come before the editor, whose text is taken from the first
 * stored message.
 */
#include "station/station_reset.h"

#include "keyer/keyer_link.h"
#include "messages/message_sender.h"
#include "peer/peer_link.h"
#include "settings/settings.h"
#include "settings/setup_ports.h"
#include "station/console_state.h"
#include "station/link.h"
#include "station/link_pace.h"
#include "station/message_memories.h"
#include "station/relay.h"
#include "station/remote_safety.h"

#include <cstring>

void station_state_reset() {
    std::memset(&settings, 0, sizeof settings);
    settings_defaults();
    settings_file_unkept = false;

    console.peer_connected = 0;
    console.peer_pending = 0;
    console.peer_busy = 0;
    console.keyer_online = 0;
    console.pause_on = 0;
    console.tune_on = 0;
    console.pot_lock = 0;
    console.ping_counter = 0;
    console.keyer_status_byte = 0;

    keyer_state_reset();
    peer_state_reset();
    message_state_reset();

    peer_loads_last_for_link = false;
    pot_speed = 0;
    pot_speed_from_keyer = 0;
    peer_link_started();
    remote_packet_seen();  // the RemoteSide's watch on a silent link starts over
    link_pace_starts();
    second_station_refusals = RefusalLog{};
    unauthenticated_refusals = RefusalLog{};
    auth_throttle = AuthThrottle{};
    // Number and text belong together: message numbers start at 1, the array at 0.
    editor_message_number = 1;
    editor_text = settings.messages[0];
    setup_ports_clear();
}
