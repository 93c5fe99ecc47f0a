// Playing a stored message: the one flag that says whether a message plays, the one
// operation that starts one, and the player itself.
#pragma once

#include "messages/message_state.h"

#include <atomic>
#include <cstdint>

// Start stored message n (1 to 6) on a thread of its own, unless one already plays.
// Testing the flag and claiming it are one step, so the keyer's pushbuttons (reader
// thread) and the M buttons (window thread) can never start two players.
void message_start(int n);

// Stop the playing message, if any. When this returns, the player has handed its last
// byte to the keyer path: whatever the caller queues next comes after all of them.
void message_stop();

// One player: the value it owns in message_state.playing and where it stands in its text.
struct Player {
    int token;
    const char* cursor;  // next character of the message
    const char* end;     // end of the message's 256-byte field: never read beyond it
    // An item the keyer path had no room for: offered again before the next character.
    std::uint8_t waiting[2];
    int waiting_count;
};

// The player of a value that message_start stored: at the start of its message.
Player message_player(int token);

enum class PlayerStep { ended, waited, played };

// One pass of the player: ends when its message was stopped or its text is over, waits
// 1 ms while the keyer path is full, else plays one character of the text.
PlayerStep message_sender_step(Player& player);

// The player thread's body: plays the message of `token` to its end or its stop.
void message_sender(int token);
