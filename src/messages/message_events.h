// What the message player asks of the station it plays on. The player knows the text and
// its tokens; where the bytes go (the local keyer, the peer), what the operator sees and
// when the path is full are the station's rules, defined in the station core.
#pragma once

#include <cstdint>

// Nonzero while the path cannot take another character: the player waits.
int message_path_busy();

// The bytes of one character of the message, one whole item for the keyer path (a
// character, or a buffered command with its argument). Called while the player holds
// its feeding lock, so nothing queued after a stop can come before them. False when the
// path had no room for them after all: nothing of them went anywhere, and the player
// offers the same item again after its wait.
bool message_key_item(const std::uint8_t* bytes, int n);

// The same bytes, for the operator to see; called outside the lock.
void message_show_item(const std::uint8_t* bytes, int n);

// A token the decoder could not read: tell the operator (the player waits meanwhile).
void message_token_error(const char* text);

// Rest the calling thread for `ms` milliseconds (the player's wait, the feeding lock).
void message_wait_ms(unsigned ms);
