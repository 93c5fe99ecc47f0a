/*
 * Builds the relay's table of request functions by position, so the entries must keep the member
 * order of RelayKeyer when either changes.
 */
#include "station/relay_keyer.h"

#include "station/key_release.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"

RelayKeyer relay_keyer_of_program() {
    return {keyer_queue_waiting, keyer_load_defaults,   keyer_set_speed, keyer_set_pause,
            keyer_set_tune,      keyer_clear,           keyer_backspace, keyer_send_paddle,
            keyer_set_pin_config, message_start,        station_release_key};
}

RelayKeyer relay_keyer = relay_keyer_of_program();
