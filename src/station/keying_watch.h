// A look at what the station asks its keyer to key, taken where it is known who asked:
// the operator's typing, a playing message, the peer. The keyer's record holds what was
// asked but not who asked it; the native tests' station-sequence rig needs exactly that
// to judge the key-up rule (an item a stopped message hands over, a tune the peer asked
// for after a release). A link-time seam: the program defines it as nothing (src/windows,
// src/linux), the native fakes hand it to the rig.
#pragma once

#include <cstdint>

enum class KeyingAsked {
    typed_key,        // an operator's key offered to the keyer's queue
    message_item,     // a playing message's item offered to the keyer's queue
    message_to_peer,  // a playing message's byte sent to the peer's keyer
    peer_item,        // an item the peer sent, offered to the keyer's queue (it may wait)
    tune_on,          // the keyer asked to tune (the operator's Tune or the peer's)
    paddle,           // the peer's paddle contacts (not 0) asked of the keyer
};

// After the station asked: `bytes` are the item or the byte sent (one byte, the contacts,
// for the paddle; none for tune), `answer` what the keyer or peer_send answered.
void keying_asked(KeyingAsked what, const std::uint8_t* bytes, int n, int answer);
