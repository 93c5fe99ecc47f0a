// The messages' program state: which message plays, the count of starts that tells one
// start from the next, the player's feeding lock and the token decoder, in one record
// with one reset. The window thread starts and stops messages, a player thread plays
// one, the keyer reader starts one at a pushbutton: every field is an atomic word or flag.
#pragma once

#include "messages/token_decoder.h"

#include <atomic>

struct MessageState {
    // 0 when no message plays, non-zero while one does; writing 0 stops the player.
    // Each start stores a value of its own (the message number in the low three bits, a
    // count of starts above them), so a player stopped while it waited somewhere never
    // takes a later message's value for its own and always ends.
    std::atomic<int> playing{0};
    std::atomic<unsigned> starts{0};
    // Held by a player from its last test of `playing` until the bytes of one character
    // are in the keyer path, and by message_stop: a byte of a stopped message never
    // follows what was queued after the stop, and two players never feed the keyer path
    // at the same time. Never held while waiting for the window thread.
    std::atomic_flag feeding = ATOMIC_FLAG_INIT;
    TokenDecoder decoder;
};

extern MessageState message_state;

// No message playing and the token decoder at plain text, as at program start. For a
// fresh start in the tests, while no player thread runs.
void message_state_reset();
