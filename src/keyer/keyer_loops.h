// What the keyer link asks of the system to run its two loops: threads, the writer's
// wake-ups and the reader's wait for a byte. The program's definitions are in
// keyer_loops_win32.cpp; the native tests link a fake.
#pragma once

#include <cstdint>

// Start keyer_writer and keyer_reader on threads of their own; false when they could
// not be started (nothing is left running then).
bool keyer_loops_start();

// Stop the reader, wait until both loops have ended (the writer ends by itself after
// host close) while the window keeps handling what the reader asks of it, and release
// the threads and events.
void keyer_loops_join();

// Wake the writer for a request pass (the wake event).
void keyer_wake_writer();

// Tell the writer that its drain condition may have changed: a byte was queued, or a
// status byte arrived. Never costs a request pass.
void keyer_nudge_writer();

enum class WriterWake {
    request,    // woken for a request pass
    nudge,      // the drain condition may have changed
    drain_due,  // the short wait ran out: time for a drain step
};

// The writer's wait. `drain_ready`: a byte could go out now, so the wait is short.
WriterWake keyer_writer_wait(bool drain_ready);

enum class ReaderGot {
    byte,     // one byte came
    nothing,  // the read ended empty
    fault,    // the port failed: back off before reading again
    stop,     // detach asked the reader to end
};

ReaderGot keyer_reader_next(std::uint8_t* byte);

// After a fault: rest a while (ending early on stop), so a vanished keyer costs no CPU.
void keyer_reader_back_off();
