// The thread a stored message plays on: one short-lived thread per message.
#pragma once

// Run body(argument) on a new thread of its own, which ends when body returns.
// Returns 1 when the thread was started, 0 when the system refused one.
int sender_thread_start(void (*body)(int), int argument);
