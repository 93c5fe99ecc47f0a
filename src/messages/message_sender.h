// Playing a stored message: the one flag that says which message plays, and the one
// operation that starts one.
#pragma once

#include <atomic>

// 1 to 6 while that stored message plays, 0 when none does. Writing 0 stops the player.
extern std::atomic<int> playing_message;

// Start stored message n (1 to 6) on a thread of its own, unless one already plays.
void message_start(int n);
