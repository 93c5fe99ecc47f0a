// The writer: the only code that writes to the keyer once it is attached. A wake-up
// runs the request pass (registers and one-shot requests, in one fixed order); between
// wake-ups it trickles the SendRing out, one whole item per drain step, while the keyer does
// not hold.
#include "keyer/keyer.h"
#include "keyer/keyer_items.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "keyer/keyer_port.h"
#include "keyer/keyer_protocol.h"

#include <initializer_list>

namespace {

// What `paddle_sent` reads while a paddle release may not have reached the keyer: no
// paddle state the keyer can be in, so the next pass writes the release again.
constexpr std::uint8_t paddle_state_unknown = 0xFF;
// Items counted after a PTT-off, at most.
constexpr std::uint8_t items_counted_most = 0xFF;

void write_bytes(std::initializer_list<std::uint8_t> bytes) {
    keyer_write(bytes.begin(), bytes.size());  // a failed write is not repeated
}

// Send a register's command when its requested value differs from the one last sent.
void send_if_changed(KeyerRegister index, std::uint8_t command) {
    const std::uint8_t value = keyer_link.requested[index];
    if (value == keyer_link.sent[index]) return;
    keyer_link.sent[index] = value;
    write_bytes({command, value});
}

// A pair counts as changed when either byte differs; both go out together.
void send_pair_if_changed(KeyerRegister first, std::uint8_t command, bool trailing_zero) {
    const std::uint8_t a = keyer_link.requested[first];
    const std::uint8_t b = keyer_link.requested[first + 1];
    if (a == keyer_link.sent[first] && b == keyer_link.sent[first + 1]) return;
    keyer_link.sent[first] = a;
    keyer_link.sent[first + 1] = b;
    const std::uint8_t bytes[4] = {command, a, b, pot_range_end};
    keyer_write(bytes, trailing_zero ? 4 : 3);
}

// Tune, pause and the paddle state key or hold the transmitter: a switch whose write
// failed (the port was gone) keeps its old `sent` value, so the next pass with the port
// working sends it again. (Settings commands are not repeated.)
bool switch_written(std::atomic<std::uint8_t>& sent, std::uint8_t value, std::uint8_t command, std::uint8_t wire) {
    const std::uint8_t before = sent;
    sent = value;
    const std::uint8_t bytes[2] = {command, wire};
    if (keyer_write(bytes, 2) == 1) return true;
    sent = before;
    return false;
}

void send_switch_if_changed(std::atomic<std::uint8_t>& requested, std::atomic<std::uint8_t>& sent,
                            std::uint8_t command) {
    const std::uint8_t value = requested;
    if (value == sent) return;
    switch_written(sent, value, command, value != 0 ? switch_on : switch_off);
}

bool take(std::atomic<std::uint8_t>& flag) { return flag.exchange(0) != 0; }

// Whether a PTT-off written into the keyer's emptied queue may wait there instead of
// acting at once: its operator is on the paddles, or it is paused.
std::uint8_t keyer_may_hold_a_ptt_off() {
    return ((keyer_link.last_status & status_break_in) != 0 || keyer_link.pause_sent != 0) ? 1 : 0;
}

// A PTT-off has just gone out with nothing behind it: the keyer's newest item.
void ptt_off_went_out_last() {
    keyer_link.ptt_off_newest = 1;
    keyer_link.items_after_ptt_off = 0;
}

}  // namespace

namespace {

// The release comes before every other command of the pass. Each switch goes out even
// when its `sent` copy already reads off: a byte from outside the request registers
// (a message's buffered PTT command, a keyer that was never told) may have switched it.
void write_release() {
    KeyerLink& k = keyer_link;
    send_ring_empty();
    const auto written = [](std::initializer_list<std::uint8_t> bytes) {
        return keyer_write(bytes.begin(), bytes.size()) == 1;
    };
    // A switch whose off did not reach the keyer may still be on there: it reads on (or
    // an impossible paddle state), so the next pass with a working port switches it off.
    bool all = true;
    if (!switch_written(k.tune_sent, 0, cmd_tune, switch_off)) k.tune_sent = 1, all = false;
    if (!switch_written(k.pause_sent, 0, cmd_pause, switch_off)) k.pause_sent = 1, all = false;
    if (!switch_written(k.paddle_sent, 0, cmd_paddle, paddle_released)) k.paddle_sent = paddle_state_unknown, all = false;
    all = written({cmd_clear}) && all;
    // The keyer's buffer is empty now, so the buffered PTT command acts at once.
    const bool ptt_off = written({buf_ptt, switch_off});
    if (ptt_off) k.ptt_on = 0, k.ptt_off_queued = keyer_may_hold_a_ptt_off();
    all = ptt_off && all;
    // Unlike any other command, a release that reached no keyer is not forgotten.
    k.release_unwritten = all ? 0 : 1;
    k.clear_unwritten = 0;  // the release's own clear is owed with it, if at all
    ptt_off_went_out_last();
}

}  // namespace

void keyer_write_release_unattached() {
    // The writes of write_release, in its order; nobody reads an answer.
    for (const auto bytes : {std::initializer_list<std::uint8_t>{cmd_tune, switch_off}, {cmd_pause, switch_off},
                             {cmd_paddle, paddle_released}, {cmd_clear}, {buf_ptt, switch_off}})
        write_bytes(bytes);
}

namespace {

void request_steps() {
    KeyerLink& k = keyer_link;
    if (const std::uint32_t asked = k.releases_asked; asked != k.releases_written) {
        write_release();
        k.releases_written = asked;  // releases asked for meanwhile are one release
    }
    if (take(k.break_in_pending)) send_ring_empty();
    // A keyer throws its queue away when a break-in begins, a clear's or a release's
    // PTT-off that it held (behind a pause, or behind the paddles) among it. When nothing
    // has gone out since that PTT-off it is written again, for the keyer to act on once
    // the paddles are free.
    // So is the PTT-off still to come of a PTT-on that went out (a message's [P]): the
    // writer's queue is emptied too, and the transmitter would stay keyed. And so is a
    // message's PTT-off that went out with more behind it and may not have acted yet.
    // The one written again is the keyer's newest item, which no backspace takes back.
    // One that reached no keyer (the port was gone) is owed: the break-in stays begun.
    if (take(k.break_in_began) && (k.ptt_off_newest != 0 || k.ptt_on != 0 || k.ptt_off_queued != 0)) {
        if (keyer_write(ptt_off_bytes, sizeof ptt_off_bytes) == 1)
            k.ptt_on = 0, k.ptt_off_queued = 1;  // behind the paddles until they are free
        else
            k.break_in_began = 1;
        ptt_off_went_out_last();
    }
    if (take(k.clear_pending)) {
        send_ring_empty();
        k.clear_unwritten = 1;
    }
    if (k.clear_unwritten != 0) {
        // Clear lets go of a PTT too: one that a queued PTT-on switched on (a message
        // stopped before its PTT-off), and one whose PTT-off the keyer held behind its
        // operator's paddles, which the 0A throws away. With the keyer's queue empty the
        // PTT-off acts at once (or as soon as the paddles are free). One write, so the two
        // never part; one that reached no keyer is owed until one does.
        const bool written = keyer_write(clear_ptt_off_bytes, sizeof clear_ptt_off_bytes) == 1;
        k.clear_unwritten = written ? 0 : 1;
        if (written) k.ptt_on = 0, k.ptt_off_queued = keyer_may_hold_a_ptt_off();
        ptt_off_went_out_last();
    }
    send_if_changed(reg_speed_wpm, cmd_speed);
    send_pair_if_changed(reg_min_wpm, cmd_pot_range, true);
    send_if_changed(reg_sidetone, cmd_sidetone);
    send_if_changed(reg_weight, cmd_weight);
    send_pair_if_changed(reg_lead_in, cmd_lead_tail, false);
    send_if_changed(reg_first_extension, cmd_first_extension);
    send_if_changed(reg_key_comp, cmd_key_comp);
    send_if_changed(reg_farnsworth_wpm, cmd_farnsworth);
    send_if_changed(reg_paddle_switchpoint, cmd_switchpoint);
    send_if_changed(reg_dit_dah_ratio, cmd_ratio);
    send_if_changed(reg_mode_register, cmd_mode);
    send_if_changed(reg_pin_config, cmd_pin_config);
    send_switch_if_changed(k.tune_requested, k.tune_sent, cmd_tune);
    if (take(k.pot_request_pending)) write_bytes({cmd_pot_request});
    send_switch_if_changed(k.pause_requested, k.pause_sent, cmd_pause);
    {
        // Every contact change in the order it came, then the register as a last word. A
        // failed write leaves the register owed: the next pass writes the newest value.
        std::uint8_t changes[paddle_queue_size + 1];
        std::size_t n = paddle_queue_take(changes);
        changes[n++] = k.paddle_requested;
        for (std::size_t i = 0; i < n; ++i) {
            if (changes[i] == k.paddle_sent) continue;
            if (!switch_written(k.paddle_sent, changes[i], cmd_paddle, changes[i])) break;
        }
    }
    if (take(k.load_pending) || k.load_unwritten != 0) {
        // One write of 18 bytes: 0F, the `sent` block (which now holds every single-field
        // change made before this pass), then the pot request 07 and 15.
        static_assert(load_frame_block_length == keyer_register_count);
        std::uint8_t frame[load_frame_length];
        frame[0] = cmd_load_defaults;
        for (std::size_t i = 0; i < keyer_register_count; ++i) frame[load_frame_block_at + i] = k.sent[i];
        frame[load_frame_tail_at] = load_frame_tail[0];
        frame[load_frame_tail_at + 1] = load_frame_tail[1];
        k.load_unwritten = keyer_write(frame, sizeof frame) == 1 ? 0 : 1;
    }
    if (take(k.backspace_pending)) {
        // With nothing queued here the keyer takes back its own newest item; when that may
        // be a clear's or a release's PTT-off (held behind the paddles), it goes back in
        // right behind, so no backspace ever undoes a let-go.
        if (!send_ring_take_back()) {
            if (k.ptt_off_newest != 0) {
                write_bytes({cmd_backspace, buf_ptt, switch_off});
            } else {
                write_bytes({cmd_backspace});
                // The keyer took back an item that came after a PTT-off; with none of them
                // left, that PTT-off may be its newest item now.
                if (k.items_after_ptt_off != 0 && --k.items_after_ptt_off == 0) k.ptt_off_newest = 1;
            }
        }
    }
    if (take(k.legacy_pending)) write_bytes({cmd_admin, admin_legacy_set});
    if (take(k.extended_pending)) write_bytes({cmd_admin, admin_extended_set});
}

}  // namespace

bool keyer_request_pass() {
    request_steps();
    if (keyer_link.host_close_pending == 0) return false;
    // Close asks for the legacy set just before detach raises host close; when that
    // landed behind this pass's own step, another run sends it (and anything else
    // asked meanwhile) before host close ends the attachment.
    request_steps();
    write_bytes({cmd_admin, admin_host_close});
    return true;
}

bool keyer_drain_ready() {
    return keyer_link.ring.count != 0 && (keyer_link.last_status & status_hold) == 0;
}

void keyer_drain_step() {
    if ((keyer_link.last_status & status_hold) != 0) return;
    // One whole item per step: a buffered command goes out with its argument in one write.
    std::uint8_t item[keyer_item_max];
    const int n = send_ring_take(item);
    if (n == 0) return;
    const bool written = keyer_write(item, static_cast<std::size_t>(n)) == 1;  // an item whose write fails is lost
    // A PTT-off among the keyer's own items is as much a let-go as a clear's: no
    // backspace may take it back.
    const bool ptt_off = keyer_item_is_ptt_off(item, n);
    if (ptt_off) {
        ptt_off_went_out_last();
    } else {
        keyer_link.ptt_off_newest = 0;
        if (keyer_link.items_after_ptt_off != items_counted_most) ++keyer_link.items_after_ptt_off;
    }
    if (written && ptt_off) keyer_link.ptt_on = 0, keyer_link.ptt_off_queued = 1;
    if (written && keyer_item_is_ptt_on(item, n)) keyer_link.ptt_on = 1;
}

int keyer_writer() {
    for (;;) {
        // The first item queued into an empty ring goes out at once; the drain interval
        // paces those behind it.
        const bool ring_was_empty = keyer_link.ring.count == 0;
        switch (keyer_writer_wait(keyer_drain_ready())) {
        case WriterWake::drain_due:
            keyer_drain_step();
            break;
        case WriterWake::request:
            if (keyer_request_pass()) return 0;
            break;
        case WriterWake::nudge:
            if (ring_was_empty && keyer_drain_ready()) keyer_drain_step();
            break;  // else look again at whether a byte can go out
        }
    }
}
