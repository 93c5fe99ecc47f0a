#include "station/keying_door.h"

#include "keyer/keyer.h"
#include "peer/packet.h"
#include "station/station_state.h"
#include "station/tx_record.h"

namespace {

int ask_keyer(KeyingAsked what, const std::uint8_t* bytes, int n) {
    switch (what) {
    case KeyingAsked::typed_key:
    case KeyingAsked::message_item: return keyer_queue_item(bytes, n);
    case KeyingAsked::message_to_peer: return peer_send(PEER_KEY_CHAR, bytes[0], 0, nullptr);
    case KeyingAsked::peer_item: return keyer_queue_waiting(bytes, n);  // it may wait in the backlog
    case KeyingAsked::tune_on: return keyer_set_tune(1);
    case KeyingAsked::paddle: return keyer_send_paddle(bytes[0]);
    }
    return keyer_not_an_item;
}

}  // namespace

int keying_door(Asker who, KeyingAsked what, const std::uint8_t* bytes, int n) {
    // Open contacts ask nothing to be keyed; they pass the door in their turn all the same.
    const bool keys = what != KeyingAsked::paddle || bytes[0] != 0;
    // A cause the transmit time-out let go of keys again only once it has been ended.
    if (keys && tx_record_refuses(what, bytes, n)) return keyer_not_an_item;
    if (keys && who == Asker::peer) station.relay.peer_keyed = true;
    const int answer = ask_keyer(what, bytes, n);
    if (keys) keying_asked(what, bytes, n, answer);
    tx_record_asked(who, what, bytes, n, answer);
    return answer;
}
