/*
 * Points the relay's table at the real keyer calls by position: swapping same-typed entries such
 * as keyer_set_pause and keyer_set_tune would still compile.
 */
#include "peer/relay_keyer.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"

RelayKeyer relay_keyer_of_program() {
    return {keyer_queue_char, keyer_load_defaults, keyer_set_speed, keyer_set_pause, keyer_set_tune,
            keyer_clear,      keyer_backspace,     keyer_send_paddle, message_start};
}

RelayKeyer relay_keyer = relay_keyer_of_program();
