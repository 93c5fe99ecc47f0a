// The main thread plays the window thread's part: it runs the station's socket work, the
// keep-alive tick and everything other threads (the keyer reader, the message player)
// ask of the window, one call at a time. A call from another thread waits until the
// main thread has run it, as a message sent to a window does.
#pragma once

#include <functional>

// Make the calling thread the main thread. False when the wake-up pipe cannot be made.
bool main_thread_init();

bool on_main_thread();

// Run `call` on the main thread and return once it has run. On the main thread itself it
// runs at once.
void run_on_main(const std::function<void()>& call);

// Readable while calls wait (or after main_thread_poke): the main loop polls it.
int main_thread_wake_fd();

// Run every call that waits (main thread only).
void main_thread_serve();

// Wake the main thread's poll without a call (a keyer loop that has ended, say).
void main_thread_poke();

// Wait up to `ms` (negative: no limit) for the wake-up fd while running the calls that
// come meanwhile; returns early after any wake-up, so the caller can test its condition.
void main_thread_wait(int ms);
