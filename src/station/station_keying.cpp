/*
 * Asks both sources, since a playing message counts even while keyer_keying() is false.
 */
#include "station/station_keying.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"

bool station_keying() { return keyer_keying() || message_state.playing != 0; }
