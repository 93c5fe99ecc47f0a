// The reader: the only code that reads from the keyer once it is attached. It sorts
// every byte into paddle, status, speed-pot or echo, keeps the two facts the writer
// needs (hold and a pending break-in), and hands the byte on to route_keyer_event.
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "keyer/keyer_events.h"
#include "keyer/keyer_protocol.h"

bool keyer_pushbutton_report(std::uint8_t status) {
    return keyer_link.extended != 0 && (status & status_key_down_or_button) != 0;
}

KeyerEvent keyer_classify(std::uint8_t byte) {
    if ((byte & paddle_pattern) == paddle_pattern) return {keyer_event_paddle, static_cast<std::uint8_t>(byte & paddle_contacts)};
    if ((byte & status_pattern) == status_pattern) return {keyer_event_status, static_cast<std::uint8_t>(byte & status_bits)};
    if (byte & speed_pot_pattern) {
        // The pot's position counts from the minimum the keyer was last told.
        const unsigned speed = (byte & speed_pot_position) + keyer_link.sent[reg_min_wpm];
        return {keyer_event_speed_pot, static_cast<std::uint8_t>(speed)};
    }
    return {keyer_event_echo, byte};
}

void keyer_take_byte(std::uint8_t byte) {
    const KeyerEvent event = keyer_classify(byte);
    // A pushbutton report's bits are no hold or break-in: the writer must not act on them.
    const bool pushbutton = event.kind == keyer_event_status && keyer_pushbutton_report(event.value);
    if (event.kind == keyer_event_status && !pushbutton) {
        const std::uint8_t before = keyer_link.last_status.exchange(event.value);
        if (event.value & status_break_in) {
            if ((before & status_break_in) == 0) keyer_link.break_in_began = 1;
            keyer_link.break_in_pending = 1;
            keyer_wake_writer();  // empty the ring now, before another queued byte drains
        }
        keyer_nudge_writer();  // hold may have changed
    }
    route_keyer_event(event.kind, event.value);
    if (event.kind == keyer_event_status && !pushbutton && (event.value & status_break_in)) {
        // The relay has stopped a playing message by now; a byte its player queued between
        // the first emptying and that stop is discarded as well.
        keyer_link.break_in_pending = 1;
        keyer_wake_writer();
    }
}

void keyer_port_works_again(bool was_reported) {
    KeyerLink& k = keyer_link;
    // A release written while the port was gone goes out again; so does a clear, a
    // load-defaults frame, a break-in's PTT-off, and a switch (tune, pause, the paddle
    // state) whose last write failed and still differs.
    if (k.release_unwritten != 0)
        keyer_release();
    else if (k.clear_unwritten != 0 || k.load_unwritten != 0 || k.break_in_began != 0 ||
             k.tune_requested != k.tune_sent || k.pause_requested != k.pause_sent ||
             k.paddle_requested != k.paddle_sent)
        keyer_wake_writer();
    if (was_reported) keyer_report_port(true);
}

int keyer_reader() {
    int faults = 0;  // in a row
    while (keyer_link.reader_running != 0) {
        std::uint8_t byte;
        const ReaderGot got = keyer_reader_next(&byte);
        if (got == ReaderGot::fault) {
            // The loop goes on trying (the port may come back), but the operator hears
            // of a port that keeps failing, once.
            if (++faults == keyer_port_faults_reported) keyer_report_port(false);
            keyer_reader_back_off();
            continue;
        }
        if (faults != 0 && got != ReaderGot::stop) keyer_port_works_again(faults >= keyer_port_faults_reported);
        faults = 0;
        if (got == ReaderGot::byte) keyer_take_byte(byte);
    }
    return 0;
}
