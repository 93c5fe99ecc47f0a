// The one door through which the station asks a keyer to transmit: a typed key, a
// message's item (and its bytes to the peer's keyer), an item the peer sent, Tune, the
// peer's paddle contacts as they come or as the timed paddle plays them out. Each request
// says who asked, and the keying watch (station/keying_watch.h) takes its look here and
// nowhere else. Letting go (tune off, Clear, a release) needs no door: it keys nothing.
#pragma once

#include "station/keying_watch.h"

#include <cstdint>

// Who asked for the keying.
enum class Asker : std::uint8_t {
    operator_here,  // this station's operator: a typed key, Tune
    message,        // a playing message
    peer,           // the peer station: its items, tune, paddle contacts (played out or not)
};

// Ask for `what` (one of the watch's kinds) with its bytes: the item for a queue, the one
// byte for the peer, the contacts for the paddle (0 lets go and goes this way too, the
// playout's order kept); none for tune. Returns what the keyer (or, for the peer,
// peer_send) answered. What the peer asks for is remembered, to be let go at the link's end.
int keying_door(Asker who, KeyingAsked what, const std::uint8_t* bytes, int n);
