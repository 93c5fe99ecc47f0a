// The request operations: each stores a wish and wakes the writer, which turns
// differences between `requested` and `sent` into keyer commands. None touches the port.
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"

#include <cstring>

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
    paddle_queue_put(contacts);
    keyer_wake_writer();
    return 0;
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
