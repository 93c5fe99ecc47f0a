// The request operations: each stores a wish and wakes the writer, which turns
// differences between `requested` and `sent` into keyer commands. None touches the port.
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"

#include <cstring>
#include <initializer_list>

KeyerLink keyer_link;

namespace {

int store(KeyerRegister index, std::uint8_t value) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    keyer_link.requested[index] = value;
    keyer_wake_writer();
    return 0;
}

int store_pair(KeyerRegister first, std::uint8_t a, std::uint8_t b) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    keyer_link.requested[first] = a;
    keyer_link.requested[first + 1] = b;
    keyer_wake_writer();
    return 0;
}

int store(std::atomic<std::uint8_t>& field, std::uint8_t value) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    field = value;
    keyer_wake_writer();
    return 0;
}

}  // namespace

int keyer_load_defaults(const KeyerDefaults& block) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    std::uint8_t bytes[keyer_register_count];
    std::memcpy(bytes, &block, sizeof bytes);
    // Both blocks: the frame carries these values, so no single command follows for them.
    for (std::size_t i = 0; i < keyer_register_count; ++i) {
        keyer_link.requested[i] = bytes[i];
        keyer_link.sent[i] = bytes[i];
    }
    keyer_link.load_pending = 1;
    keyer_wake_writer();
    return 0;
}

int keyer_set_speed(std::uint8_t wpm) { return store(reg_speed_wpm, wpm); }
int keyer_set_mode(std::uint8_t value) { return store(reg_mode_register, value); }
int keyer_set_sidetone(std::uint8_t value) { return store(reg_sidetone, value); }
int keyer_set_weight(std::uint8_t value) { return store(reg_weight, value); }
int keyer_set_lead_tail(std::uint8_t lead_in, std::uint8_t tail) { return store_pair(reg_lead_in, lead_in, tail); }
int keyer_set_pot_range(std::uint8_t min_wpm, std::uint8_t wpm_range) {
    return store_pair(reg_min_wpm, min_wpm, wpm_range);
}
int keyer_set_first_extension(std::uint8_t value) { return store(reg_first_extension, value); }
int keyer_set_key_comp(std::uint8_t value) { return store(reg_key_comp, value); }
int keyer_set_farnsworth(std::uint8_t value) { return store(reg_farnsworth_wpm, value); }
int keyer_set_switchpoint(std::uint8_t value) { return store(reg_paddle_switchpoint, value); }
int keyer_set_ratio(std::uint8_t value) { return store(reg_dit_dah_ratio, value); }
int keyer_set_pin_config(std::uint8_t value) { return store(reg_pin_config, value); }

// Tune and pause keep the low byte of the caller's value; the writer sends 0 or 1.
int keyer_set_tune(int on) { return store(keyer_link.tune_requested, static_cast<std::uint8_t>(on)); }
int keyer_set_pause(int on) { return store(keyer_link.pause_requested, static_cast<std::uint8_t>(on)); }
int keyer_send_paddle(std::uint8_t contacts) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    PaddleQueue& queue = keyer_link.paddles;
    while (queue.lock.test_and_set(std::memory_order_acquire)) {
    }
    // Full (the writer has stalled for a long while): the newest change replaces the last
    // one waiting, so the keyer still ends with the contacts as they are now.
    if (queue.count == paddle_queue_size) --queue.count;
    queue.contacts[queue.count++] = contacts;
    keyer_link.paddle_requested = contacts;
    queue.lock.clear(std::memory_order_release);
    keyer_wake_writer();
    return 0;
}

void paddle_queue_empty() {
    PaddleQueue& queue = keyer_link.paddles;
    while (queue.lock.test_and_set(std::memory_order_acquire)) {
    }
    queue.count = 0;
    queue.lock.clear(std::memory_order_release);
}

std::size_t paddle_queue_take(std::uint8_t* out) {
    PaddleQueue& queue = keyer_link.paddles;
    while (queue.lock.test_and_set(std::memory_order_acquire)) {
    }
    const std::size_t n = queue.count;
    for (std::size_t i = 0; i < n; ++i) out[i] = queue.contacts[i];
    queue.count = 0;
    queue.lock.clear(std::memory_order_release);
    return n;
}

int keyer_clear() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    // Clear lets go of a paddle contact too (one the peer holds closed): with the queue
    // gone, that contact would key on for as long as no release comes.
    paddle_queue_empty();
    keyer_link.paddle_requested = 0;
    return store(keyer_link.clear_pending, 1);
}
int keyer_backspace() { return store(keyer_link.backspace_pending, 1); }
int keyer_request_pot() { return store(keyer_link.pot_request_pending, 1); }
int keyer_select_legacy_mode() { return store(keyer_link.legacy_pending, 1); }
int keyer_select_extended_mode() { return store(keyer_link.extended_pending, 1); }

int keyer_release() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    // Nothing asked for earlier may switch them on again after the release.
    keyer_link.tune_requested = 0;
    keyer_link.pause_requested = 0;
    paddle_queue_empty();
    keyer_link.paddle_requested = 0;
    ++keyer_link.releases_asked;
    keyer_wake_writer();
    return 0;
}

bool keyer_release_written() {
    return keyer_link.attached == 0 || keyer_link.releases_written == keyer_link.releases_asked;
}

bool keyer_keying() {
    const KeyerLink& k = keyer_link;
    if (k.attached == 0) return false;
    // The backlog feeds the ring, so a waiting backlog always shows as a filled ring. A PTT
    // that a queued PTT-on switched on stays keyed, silent as the keyer may be, until its
    // PTT-off.
    return k.tune_requested != 0 || k.paddle_requested != 0 || k.ring.count != 0 ||
           (k.last_status & status_busy) != 0 || k.ptt_on != 0;
}

int keyer_last_status() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    return keyer_link.last_status;
}

void keyer_state_reset() {
    KeyerLink& k = keyer_link;
    k.attached = 0;
    for (std::size_t i = 0; i < keyer_register_count; ++i) k.requested[i] = 0, k.sent[i] = 0;
    for (auto* flag : {&k.tune_requested, &k.tune_sent, &k.pause_requested, &k.pause_sent, &k.paddle_requested,
                       &k.paddle_sent, &k.clear_pending, &k.load_pending, &k.pot_request_pending,
                       &k.backspace_pending, &k.legacy_pending, &k.extended_pending, &k.host_close_pending,
                       &k.break_in_pending, &k.break_in_began, &k.reader_running, &k.last_status})
        *flag = 0;
    k.releases_asked = 0;
    k.releases_written = 0;
    k.release_unwritten = 0;
    k.clear_unwritten = 0;
    k.load_unwritten = 0;
    k.ptt_off_newest = 0;
    k.items_after_ptt_off = 0;
    k.ptt_off_queued = 0;
    k.ptt_on = 0;
    send_ring_empty();
    paddle_queue_empty();
    local_keyer_version = 0;
    keyer_extended = 0;
}
