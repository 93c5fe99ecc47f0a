// The native stand-in for the COM port and the keyer's threads: records every write,
// answers the handshake from a script, feeds the reader, and runs the two loops on
// std::threads with condition variables in place of the Win32 events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr int keyer_silent = -1;  // a handshake read that ends empty

struct FakeKeyerLine {
    std::mutex lock;
    std::condition_variable changed;

    // The port
    int open_result = 0;              // what keyer_open_port answers
    unsigned opened_number = 0;       // the port number last opened
    int opens = 0, closes = 0;
    bool port_open = false;
    bool read_timeout_lowered = false;
    std::deque<int> handshake_replies;  // answers to keyer_read, keyer_silent for none
    bool writes_fail = false;
    std::vector<std::vector<std::uint8_t>> writes;  // one entry per keyer_write
    std::function<void(const std::vector<std::uint8_t>&)> after_write;  // runs outside the lock

    // The loops
    bool loops_fail = false;  // keyer_loops_start cannot start threads
    bool wake = false, nudge = false, stop = false;
    int wakes = 0, nudges = 0;
    bool writer_idle = false;  // the writer has ended its pass and waits with nothing asked
    std::deque<std::uint8_t> incoming;  // bytes for the reader
    bool read_fault = false;            // every read fails
    int back_offs = 0;
    bool hold_back_off = false;  // the reader stays in its back-off until this is lowered
    int bytes_taken = 0;                // bytes the reader has handled
    bool handed_out = false;
    std::thread writer, reader;
    bool writer_ended = false, reader_ended = false;
    // Loops played by the test itself, one step at a time (a deterministic driver): no
    // thread starts; starting the loops runs `start_loops` and joining them `join_loops`,
    // which is to play the writer up to host close. Both run outside the lock.
    bool manual_loops = false;
    std::function<void()> start_loops, join_loops;

    void reset();  // also resets the keyer record between tests
    std::vector<std::uint8_t> written();  // all bytes written, in order
    void clear_writes();
    void feed(std::vector<std::uint8_t> bytes);
    // Poll a condition under the lock, with a generous deadline.
    template <class Pred>
    bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return pred(); });
    }
};

extern FakeKeyerLine fake_keyer;

// Attach with the loops running, as after a successful Open with a keyer of `version`.
// Returns keyer_attach's result.
int fake_keyer_attach(std::uint8_t version);

// Attach with no loop running (the test turns the writer itself, fake_keyer_turn): a
// keyer that takes every request into its record, as an attached one does. A detach
// plays the writer up to host close. The handshake's writes are cleared.
int fake_keyer_attach_idle(std::uint8_t version = 19);

// One turn of the writer as the test plays it: the queue drained whole item by item
// (while the keyer does not hold), then one request pass. What went on the line, told
// in words, in the order it went: "queue 65", "queue 24 1", "release", "clear",
// "speed 20", "pins 6", "tune 1", "pause 0", "paddle 2", "pot", "backspace",
// "defaults 04 10 05 ...", "legacy", "extended"; any other write as "write 0E 4C".
// The line is cleared.
std::vector<std::string> fake_keyer_turn();

// The bytes of the "queue" words among `words`, in order.
std::vector<std::uint8_t> queued_bytes(const std::vector<std::string>& words);
