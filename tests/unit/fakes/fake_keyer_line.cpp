/*
 * Plays the keyer's port and its two loop threads in memory, with the state kept in `fake_keyer`
 * under one lock. Port calls record what is written and answer reads from a script, while the
 * writer and reader waits sleep on `changed` until a flag is raised or a byte is fed. In manual
 * mode no thread starts: the test drains the queue and runs a request pass itself, then gets the
 * writes back as words. The mutex is not recursive, so test hooks are copied under it and run
 * after it is released. Join running loops before a reset or a new start.
 */
#include "fakes/fake_keyer_line.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "keyer/keyer_port.h"
#include "keyer/keyer_protocol.h"

#include <algorithm>
#include <cstdio>
#include <string>

FakeKeyerLine fake_keyer;

void FakeKeyerLine::reset() {
    {
        std::lock_guard guard(lock);
        open_result = 0;
        opened_number = 0;
        opens = closes = 0;
        port_open = false;
        read_timeout_lowered = false;
        handshake_replies.clear();
        writes_fail = false;
        writes.clear();
        after_write = nullptr;
        loops_fail = false;
        wake = nudge = stop = false;
        wakes = nudges = 0;
        writer_idle = false;
        incoming.clear();
        read_fault = false;
        back_offs = 0;
        hold_back_off = false;
        bytes_taken = 0;
        handed_out = false;
        writer_ended = reader_ended = false;
        manual_loops = false;
        start_loops = join_loops = nullptr;
    }
    // Called with the lock already released; the thread objects are not touched here.
    keyer_state_reset();
}

std::vector<std::uint8_t> FakeKeyerLine::written() {
    std::lock_guard guard(lock);
    std::vector<std::uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

void FakeKeyerLine::clear_writes() {
    std::lock_guard guard(lock);
    writes.clear();
}

void FakeKeyerLine::feed(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    // Wakes a reader that sleeps in keyer_reader_next with nothing to take.
    changed.notify_all();
}

int fake_keyer_attach(std::uint8_t version) {
    {
        std::lock_guard guard(fake_keyer.lock);
        // Replaces any earlier script: the first one-byte read gets the echo, the next the
        // version. The block ends before keyer_attach because the port functions take this same
        // lock.
        fake_keyer.handshake_replies = {keyer_echo_test_byte, version};
    }
    std::uint8_t got = 0;
    return keyer_attach(&got);
}

// ---- the port ----

void keyer_port_label(unsigned port_number, char* out, std::size_t size) {
    std::snprintf(out, size, "%u", port_number);
}

int keyer_open_port(unsigned port_number) {
    std::lock_guard guard(fake_keyer.lock);
    ++fake_keyer.opens;
    fake_keyer.opened_number = port_number;
    // As a failed open still holds the port, a keyer_close_port after it counts as a close.
    fake_keyer.port_open = true;  // held even when configuring it fails
    return fake_keyer.open_result;
}

int keyer_write(const std::uint8_t* bytes, std::size_t n) {
    std::function<void(const std::vector<std::uint8_t>&)> hook;
    bool fails;
    {
        std::lock_guard guard(fake_keyer.lock);
        // Recorded even when the write is scripted to fail, so a test sees what was attempted.
        fake_keyer.writes.emplace_back(bytes, bytes + n);
        fake_keyer.changed.notify_all();
        hook = fake_keyer.after_write;
        // Read before the hook runs: a hook that changes writes_fail affects the next write, not
        // this one.
        fails = fake_keyer.writes_fail;
    }
    // With the lock free, the hook may call feed() or written() to answer the bytes just sent.
    if (hook) hook(std::vector<std::uint8_t>(bytes, bytes + n));
    return fails ? 0 : 1;
}

int keyer_read(std::uint8_t* buffer, std::size_t n) {
    std::lock_guard guard(fake_keyer.lock);
    for (std::size_t i = 0; i < n; ++i) {
        // All or nothing: 1 means that n bytes came. With n = 2 and one reply left, buffer[0] is
        // filled, the reply is used up and the result is 0.
        if (fake_keyer.handshake_replies.empty()) return 0;
        const int reply = fake_keyer.handshake_replies.front();
        fake_keyer.handshake_replies.pop_front();
        // The silent entry is consumed too, so the next read goes on with the reply after it.
        if (reply == keyer_silent) return 0;
        buffer[i] = static_cast<std::uint8_t>(reply);
    }
    return 1;
}

void keyer_port_after_handshake() {
    std::lock_guard guard(fake_keyer.lock);
    fake_keyer.read_timeout_lowered = true;
}

void keyer_close_port() {
    std::lock_guard guard(fake_keyer.lock);
    // A repeated close does nothing, which keeps `closes` equal to the ports really given back.
    if (!fake_keyer.port_open) return;
    fake_keyer.port_open = false;
    ++fake_keyer.closes;
    fake_keyer.changed.notify_all();
}

// ---- the loops ----

bool keyer_loops_start() {
    std::function<void()> manual;
    {
        std::lock_guard guard(fake_keyer.lock);
        if (fake_keyer.loops_fail) return false;
        // The empty lambda stands in for an unset hook, so that `manual` tests true below and no
        // thread is started.
        if (fake_keyer.manual_loops) manual = fake_keyer.start_loops ? fake_keyer.start_loops : [] {};
    }
    if (manual) {
        manual();
        return true;
    }
    std::lock_guard guard(fake_keyer.lock);
    // A previous join leaves `stop` raised, and the new reader would end at once. The lock is held
    // until both threads are stored, so neither can report its end before that. Assigning over a
    // thread that is still joinable would terminate the program.
    fake_keyer.stop = false;
    fake_keyer.writer_ended = fake_keyer.reader_ended = false;
    fake_keyer.writer = std::thread([] {
        keyer_writer();
        std::lock_guard g(fake_keyer.lock);
        fake_keyer.writer_ended = true;
        fake_keyer.changed.notify_all();
    });
    fake_keyer.reader = std::thread([] {
        keyer_reader();
        std::lock_guard g(fake_keyer.lock);
        fake_keyer.reader_ended = true;
        fake_keyer.changed.notify_all();
    });
    return true;
}

void keyer_loops_join() {
    std::function<void()> manual;
    {
        std::lock_guard guard(fake_keyer.lock);
        if (fake_keyer.manual_loops) manual = fake_keyer.join_loops ? fake_keyer.join_loops : [] {};
    }
    if (manual) {
        manual();
        return;
    }
    {
        std::lock_guard guard(fake_keyer.lock);
        // This ends the reader's waits only. keyer_writer_wait does not look at `stop`, so the
        // writer has to be brought to its end by a request, or the join below blocks.
        fake_keyer.stop = true;
        fake_keyer.changed.notify_all();
    }
    // Joined without the lock, which both threads need to report their end. The joinable checks
    // let a join pass when nothing was started or it was already joined.
    if (fake_keyer.writer.joinable()) fake_keyer.writer.join();
    if (fake_keyer.reader.joinable()) fake_keyer.reader.join();
}

void keyer_wake_writer() {
    std::lock_guard guard(fake_keyer.lock);
    // The flag holds one pending wake however many are asked: three calls before the writer looks
    // give one request, while `wakes` grows by three.
    fake_keyer.wake = true;
    ++fake_keyer.wakes;
    fake_keyer.changed.notify_all();
}

void keyer_nudge_writer() {
    std::lock_guard guard(fake_keyer.lock);
    fake_keyer.nudge = true;
    ++fake_keyer.nudges;
    fake_keyer.changed.notify_all();
}

// Drains as fast as the writer asks, so tests move many bytes quickly; a pending wake
// still wins over a drain step, as the real wait gives it.
WriterWake keyer_writer_wait(bool drain_ready) {
    std::unique_lock guard(fake_keyer.lock);
    // Sleeps only when there is nothing to drain. The flags are tested before sleeping, so a wake
    // raised earlier is not lost.
    if (!drain_ready) {
        fake_keyer.writer_idle = true;
        fake_keyer.changed.notify_all();
        fake_keyer.changed.wait(guard, [] { return fake_keyer.wake || fake_keyer.nudge; });
        fake_keyer.writer_idle = false;
    }
    // Only the wake is consumed; a nudge raised with it stays for the next wait.
    if (fake_keyer.wake) {
        fake_keyer.wake = false;
        return WriterWake::request;
    }
    // A nudge that meets a ready drain is used up and answered as drain_due, as the writer is
    // about to drain anyway.
    if (fake_keyer.nudge) {
        fake_keyer.nudge = false;
        if (!drain_ready) return WriterWake::nudge;
    }
    return WriterWake::drain_due;
}

ReaderGot keyer_reader_next(std::uint8_t* byte) {
    std::unique_lock guard(fake_keyer.lock);
    // Counting here rather than at hand-out lets a test wait on bytes_taken and know that the
    // effects of those bytes are in place.
    if (fake_keyer.handed_out) {  // the reader is back: it has handled the last byte
        fake_keyer.handed_out = false;
        ++fake_keyer.bytes_taken;
        fake_keyer.changed.notify_all();
    }
    fake_keyer.changed.wait(guard, [] {
        return fake_keyer.stop || fake_keyer.read_fault || !fake_keyer.incoming.empty();
    });
    // Stop comes before a fault, and a fault before waiting bytes, which then stay in `incoming`.
    // read_fault is not cleared here, so each call fails until the test lowers it.
    if (fake_keyer.stop) return ReaderGot::stop;
    if (fake_keyer.read_fault) return ReaderGot::fault;
    *byte = fake_keyer.incoming.front();
    fake_keyer.incoming.pop_front();
    fake_keyer.handed_out = true;
    return ReaderGot::byte;
}

void keyer_reader_back_off() {
    std::unique_lock guard(fake_keyer.lock);
    ++fake_keyer.back_offs;
    fake_keyer.changed.notify_all();
    // A stop cuts the 5 ms short; other notifications do not. The second wait passes at once
    // unless the test holds the back-off.
    fake_keyer.changed.wait_for(guard, std::chrono::milliseconds(5), [] { return fake_keyer.stop; });
    fake_keyer.changed.wait(guard, [] { return fake_keyer.stop || !fake_keyer.hold_back_off; });
}

// ---- the writer as the test plays it ----

int fake_keyer_attach_idle(std::uint8_t version) {
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.manual_loops = true;
        fake_keyer.start_loops = nullptr;
        fake_keyer.join_loops = [] {
            // Runs passes until one returns true, which ends the writer, but four at most, so a
            // detach cannot spin for ever.
            for (int pass = 0; pass < 4 && !keyer_request_pass(); ++pass) {
            }
        };
    }
    const int attached = fake_keyer_attach(version);
    fake_keyer.clear_writes();
    return attached;
}

namespace {

std::string hex_bytes(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        // Room for a space, two digits and the terminator; {0x0E, 0x4C} from 0 gives " 0E 4C".
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::string decimal(const char* name, std::uint8_t value) { return std::string(name) + " " + std::to_string(value); }

// One write of a request pass, in words.
std::string pass_word(const std::vector<std::uint8_t>& w) {
    using Bytes = std::vector<std::uint8_t>;
    // Two-byte writes with another first byte drop through to the whole-write comparisons and at
    // last to the hex form.
    if (w.size() == 2) {
        switch (w[0]) {
        case cmd_tune: return decimal("tune", w[1]);
        case cmd_pause: return decimal("pause", w[1]);
        case cmd_paddle: return decimal("paddle", w[1]);
        case cmd_speed: return decimal("speed", w[1]);
        case cmd_pin_config: return decimal("pins", w[1]);
        default: break;
        }
    }
    if (w == Bytes{cmd_clear, buf_ptt, switch_off}) return "clear";
    if (w == Bytes{cmd_pot_request}) return "pot";
    if (w == Bytes{cmd_backspace} || w == Bytes{cmd_backspace, buf_ptt, switch_off}) return "backspace";
    if (w == Bytes{cmd_admin, admin_legacy_set}) return "legacy";
    if (w == Bytes{cmd_admin, admin_extended_set}) return "extended";
    // Both length and command must match before the block is cut out, which keeps the iterators
    // inside the write.
    if (w.size() == load_frame_length && w[0] == cmd_load_defaults) {
        const Bytes block(w.begin() + load_frame_block_at, w.begin() + load_frame_block_at + load_frame_block_length);
        return "defaults" + hex_bytes(block, 0);
    }
    return "write" + hex_bytes(w, 0);
}

}  // namespace

std::vector<std::string> fake_keyer_turn() {
    std::vector<std::string> words;
    while (keyer_drain_ready()) keyer_drain_step();
    std::vector<std::vector<std::uint8_t>> items;
    {
        std::lock_guard guard(fake_keyer.lock);
        // Taking the writes between the two phases is what tells queue items from request writes.
        // Anything left on the line before this turn is counted as a queue item too.
        items.swap(fake_keyer.writes);
    }
    for (const auto& item : items) {
        std::string word = "queue";
        for (std::uint8_t byte : item) word += " " + std::to_string(byte);
        words.push_back(word);
    }
    keyer_request_pass();
    std::vector<std::vector<std::uint8_t>> writes;
    {
        std::lock_guard guard(fake_keyer.lock);
        writes.swap(fake_keyer.writes);
    }
    // The release is five writes: tune off, pause off, paddle state 0, clear, PTT off.
    const std::vector<std::vector<std::uint8_t>> release = {{cmd_tune, switch_off},
                                                                 {cmd_pause, switch_off},
                                                                 {cmd_paddle, paddle_released},
                                                                 {cmd_clear},
                                                                 {buf_ptt, switch_off}};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // The size test keeps std::equal inside `writes`. With seven writes and a release at index
        // 1, 1 + 5 <= 7 holds, i moves to 5 and the loop's step to 6, the last write. An
        // incomplete run is told write by write.
        if (i + release.size() <= writes.size() && std::equal(release.begin(), release.end(), writes.begin() + i)) {
            words.push_back("release");
            i += release.size() - 1;
            continue;
        }
        words.push_back(pass_word(writes[i]));
    }
    return words;
}

std::vector<std::uint8_t> queued_bytes(const std::vector<std::string>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& word : words) {
        // The trailing space in the prefix skips a bare "queue", which has no bytes.
        if (word.rfind("queue ", 0) != 0) continue;
        std::size_t at = 6;
        while (at < word.size()) {
            // For "queue 24 1" the first space is found at 8 and gives 24; from 9 none is found,
            // so the end of the word gives 1. An empty or non-numeric field would make std::stoi
            // throw.
            std::size_t next = word.find(' ', at);
            if (next == std::string::npos) next = word.size();
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(word.substr(at, next - at))));
            at = next + 1;
        }
    }
    return bytes;
}
