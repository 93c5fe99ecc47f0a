// Where a playing message goes: to the local keyer's queue and, while a peer is
// connected, to the peer's keyer (the local queue refuses without a keyer; the peer then
// has it), shown in the typing pane as it plays.
#include "messages/message_events.h"

#include "keyer/keyer.h"
#include "peer/peer_link.h"
#include "station/sender_busy.h"
#include "station/keying_door.h"
#include "station/clock.h"
#include "station/view.h"
#include "station/station_state.h"

// Linked, a message goes to the peer and into the local keyer's queue alike, so the
// player waits while either is full (typing, which goes to the peer only, asks the
// peer's alone).
int message_path_busy() {
    if (sender_busy() != 0) return 1;
    return station.peer_connected != 0 && keyer_ring_full() == 1 ? 1 : 0;
}

bool message_key_item(const std::uint8_t* bytes, int n) {
    // The local queue first: an item it has no room for goes nowhere yet, so the peer
    // and the local keyer never part ways. (Without a keyer, or for a byte that is no
    // item, the peer alone has it.)
    const int queued = keying_door(Asker::message, KeyingAsked::message_item, bytes, n);
    if (queued == keyer_queue_full) return false;
    for (int i = 0; i < n; ++i) {
        if (station.peer_connected != 0) keying_door(Asker::message, KeyingAsked::message_to_peer, bytes + i, 1);
    }
    return true;
}

void message_show_item(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        const char text[2] = {static_cast<char>(bytes[i]), 0};
        log_append(text);  // a 0 byte shows nothing
    }
}

void message_token_error(const char* text) { message_box(text, "Error", BoxOwner::none); }

void message_wait_ms(unsigned ms) { sleep_ms(ms); }
