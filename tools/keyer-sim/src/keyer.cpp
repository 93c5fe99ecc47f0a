#include "keyer_sim/keyer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "keyer_sim/morse.h"

namespace keyer_sim {

namespace {

constexpr int64_t ONE_SECOND_US = 1'000'000;

// Anything the keyer says of its own accord goes through here, so a mute
// keyer stays silent in every case.
void say(Keyer& k, uint8_t byte) {
    if (k.config.fault == AttachFault::mute) return;
    k.outbox.push_back(byte);
    k.sent.push_back(byte);
}

// How many bytes the command starting with `partial[0]` takes in all. A host
// open / close / echo family byte (0x00) needs its second byte to tell.
std::size_t command_length(const std::vector<uint8_t>& partial) {
    switch (partial[0]) {
        case 0x00:
            if (partial.size() < 2) return 2;
            return partial[1] == 0x04 ? 3 : 2;
        case 0x04: return 3;    // lead-in, tail
        case 0x05: return 4;    // pot minimum, range, and a 0x00
        case 0x0F: return 16;   // load defaults: the 15-byte parameter block
        case 0x01: case 0x02: case 0x03: case 0x06: case 0x09: case 0x0B:
        case 0x0D: case 0x0E: case 0x10: case 0x11: case 0x12: case 0x14:
        case 0x17:
        case 0x18: case 0x19: case 0x1A: case 0x1C: case 0x1D:  // buffered, one argument
            return 2;
        default: return 1;  // 0x07, 0x08, 0x0A, 0x13, 0x15, 0x1B, 0x1E and text
    }
}

bool is_buffered_command(uint8_t code) { return code >= 0x18 && code <= 0x1E; }

constexpr int64_t TEN_MS_US = 10'000;
constexpr int64_t NEVER = INT64_MAX;

// An item that keys: a sign of text, or a buffered key-down of some seconds.
bool item_keys(const QueuedItem& item) {
    if (item.code == 0x19) return item.arg != 0;
    return !is_buffered_command(item.code) && morse_pattern(item.code) != nullptr;
}

int64_t lead_in_us(const Keyer& k) { return (k.params.pin_config & PIN_PTT) ? k.params.lead_in * TEN_MS_US : 0; }

// How long PTT stays on after a run's last key-up: the tail, or with no tail the paddle
// hang (in words of seven dots) after the paddles keyed.
int64_t tail_us(const Keyer& k, bool after_paddles) {
    if (k.params.tail != 0) return k.params.tail * TEN_MS_US;
    if (!after_paddles) return 0;
    static constexpr int64_t tenths_of_a_word[4] = {10, 13, 16, 20};
    const int64_t word = 7 * dot_length_us(keyer_effective_wpm(k));
    return word * tenths_of_a_word[(k.params.pin_config & PIN_HANG) >> 4] / 10;
}

// A keying run is under way (PTT is up for it): the next element needs no lead-in.
bool keying_run(const Keyer& k) {
    // The peer's paddles: while a contact is closed, and for the tail after the element's
    // key-up once none is (the gap after it need not pass first).
    const bool paddles = k.paddle_keying && ((k.peer_paddle & 0x03) != 0 || k.now_us < k.paddle_up_us + tail_us(k, true));
    return k.tune || (k.item_active && item_keys(k.current)) || paddles || k.now_us < k.ptt_tail_until_us;
}

void end_run(Keyer& k, int64_t key_up_us, bool after_paddles) {
    k.ptt_tail_until_us = std::max(k.ptt_tail_until_us, key_up_us + tail_us(k, after_paddles));
}

// The peer's paddles key the next element when a contact is closed and the keyer's own
// operator does not have the paddles.
void paddle_start(Keyer& k, bool continuing) {
    if (k.paddle_keying || (k.peer_paddle & 0x03) == 0 || k.break_in) return;
    const bool left = (k.peer_paddle & 0x02) != 0, right = (k.peer_paddle & 0x01) != 0;
    const bool dah = left && right ? !k.paddle_last_dah : right;
    const int64_t dot = dot_length_us(keyer_effective_wpm(k));
    k.paddle_keying = true;
    k.paddle_last_dah = dah;
    k.paddle_down_us = k.now_us + (continuing || keying_run(k) ? 0 : lead_in_us(k));
    k.paddle_up_us = k.paddle_down_us + (dah ? 3 : 1) * dot;
    k.paddle_next_us = k.paddle_up_us + dot;
}

void update_holding(Keyer& k) {
    if (k.buffered_bytes > k.config.high_water)
        k.holding = true;
    else if (k.buffered_bytes <= k.config.low_water)
        k.holding = false;
}

void queue_item(Keyer& k, QueuedItem item) {
    if (k.buffered_bytes + item.size > k.config.buffer_capacity) {
        k.tally.dropped += item.size;
        return;
    }
    k.buffer.push_back(item);
    k.buffered_bytes += item.size;
    update_holding(k);
}

// Stop keying at once and forget everything queued: clear and break-in.
void discard_all(Keyer& k) {
    if (k.item_active && item_keys(k.current)) end_run(k, k.now_us, false);
    k.buffer.clear();
    k.buffered_bytes = 0;
    update_holding(k);
    k.item_active = false;
    k.merge_next = false;
    k.buffered_wpm = 0;
}

void update_status(Keyer& k) {
    uint8_t bits = keyer_status_bits(k);
    if (bits == k.reported_status) return;
    k.reported_status = bits;
    say(k, static_cast<uint8_t>(0xC0 | bits));
}

// Carry out what an item does as it leaves the buffer; returns how long it keys.
int64_t begin_item(Keyer& k, const QueuedItem& item) {
    switch (item.code) {
        case 0x18: k.ptt = item.arg != 0; return 0;
        case 0x19: return item.arg * ONE_SECOND_US;  // key down for n seconds
        case 0x1A: return item.arg * ONE_SECOND_US;  // wait n seconds
        case 0x1B: k.merge_next = true; ++k.merges; return 0;
        case 0x1C: k.buffered_wpm = item.arg; return 0;
        case 0x1D: k.hang_value = item.arg; return 0;
        case 0x1E: k.buffered_wpm = 0; return 0;
        default: break;
    }
    // Text. Echo as keying starts, so the host sees it while the sign goes out.
    if ((k.params.mode_register & MODE_SERIAL_ECHO) && item.code < 0x80) say(k, item.code);
    int units = morse_units(item.code, k.merge_next);
    if (item.code != ' ' && morse_pattern(item.code)) k.merge_next = false;
    return units * dot_length_us(keyer_effective_wpm(k));
}

// Take buffer items until one needs time (or the keyer may not send now).
void start_next(Keyer& k) {
    while (!k.item_active && !k.buffer.empty() && !k.paused && !k.break_in) {
        QueuedItem item = k.buffer.front();
        k.buffer.pop_front();
        k.buffered_bytes -= item.size;
        update_holding(k);
        const int64_t lead_in = item_keys(item) && !keying_run(k) ? lead_in_us(k) : 0;
        int64_t duration = begin_item(k, item);
        if (duration > 0 && !k.config.fast) {
            k.item_active = true;
            k.current = item;
            k.current_start_us = k.now_us + lead_in;
            k.current_dot_us = dot_length_us(keyer_effective_wpm(k));
            k.current_end_us = k.current_start_us + duration;
        } else if (item_keys(item)) {
            end_run(k, k.now_us, false);  // keyed at once
        }
    }
}

// Run the keying engine up to `target`, reporting status at every instant
// where something finished. Changes that undo each other within one instant
// (one sign ending as the next begins) are not reported.
void run_until(Keyer& k, int64_t target) {
    start_next(k);
    paddle_start(k, false);
    update_status(k);
    for (;;) {
        const int64_t item_end = k.item_active ? k.current_end_us : NEVER;
        const int64_t gap_end = k.paddle_keying ? k.paddle_next_us : NEVER;
        const int64_t next = std::min(item_end, gap_end);
        if (next > target) break;
        k.now_us = std::max(k.now_us, next);
        if (item_end == next) {
            k.item_active = false;
            if (item_keys(k.current)) end_run(k, next, false);
            start_next(k);
        }
        if (gap_end == next) {
            k.paddle_keying = false;
            end_run(k, k.paddle_up_us, true);
            paddle_start(k, true);
        }
        update_status(k);
    }
    if (target > k.now_us) k.now_us = target;
}

void host_admin(Keyer& k, const std::vector<uint8_t>& c) {
    switch (c[1]) {
        case 0x04: {
            ++k.tally.echo_tests;
            uint8_t t = c[2];
            say(k, k.config.fault == AttachFault::echo_mismatch ? static_cast<uint8_t>(t ^ 0x01) : t);
            break;
        }
        case 0x02:
            ++k.tally.host_opens;
            k.host_open = true;
            if (k.config.fault != AttachFault::no_version) say(k, k.config.version);
            break;
        case 0x03:
            ++k.tally.host_closes;
            k.host_open = false;
            break;
        case 0x0A: k.extended = false; break;
        case 0x0B: k.extended = true; break;
        default: ++k.tally.unknown_admin; break;
    }
}

void load_defaults(Keyer& k, const std::vector<uint8_t>& c) {
    KeyerParams& p = k.params;
    uint8_t* fields[15] = {&p.mode_register,   &p.speed_wpm,   &p.sidetone,
                           &p.weight,          &p.lead_in,     &p.tail,
                           &p.min_wpm,         &p.wpm_range,   &p.first_extension,
                           &p.key_comp,        &p.farnsworth_wpm, &p.paddle_switchpoint,
                           &p.dit_dah_ratio,   &p.pin_config,  &p.spare};
    for (int i = 0; i < 15; ++i) *fields[i] = c[1 + i];
    ++k.tally.defaults_loads;
}

void execute(Keyer& k, const std::vector<uint8_t>& c) {
    KeyerParams& p = k.params;
    switch (c[0]) {
        case 0x00: host_admin(k, c); break;
        case 0x01: p.sidetone = c[1]; break;
        case 0x02: p.speed_wpm = c[1]; break;
        case 0x03: p.weight = c[1]; break;
        case 0x04: p.lead_in = c[1]; p.tail = c[2]; break;
        case 0x05: p.min_wpm = c[1]; p.wpm_range = c[2]; break;
        case 0x06: k.paused = c[1] != 0; break;
        case 0x07:
            ++k.tally.pot_requests;
            say(k, static_cast<uint8_t>(0x80 | k.pot));
            break;
        case 0x08:
            ++k.tally.backspaces;
            if (!k.buffer.empty()) {
                k.buffered_bytes -= k.buffer.back().size;
                k.buffer.pop_back();
                update_holding(k);
            }
            break;
        case 0x09: p.pin_config = c[1]; break;
        case 0x0A: ++k.tally.clears; discard_all(k); break;
        case 0x0B:
            if (k.tune && c[1] == 0) end_run(k, k.now_us, false);
            k.tune = c[1] != 0;
            break;
        case 0x0D: p.farnsworth_wpm = c[1]; break;
        case 0x0E: p.mode_register = c[1]; break;
        case 0x0F: load_defaults(k, c); break;
        case 0x10: p.first_extension = c[1]; break;
        case 0x11: p.key_comp = c[1]; break;
        case 0x12: p.paddle_switchpoint = c[1]; break;
        case 0x13: ++k.tally.attach_bytes; break;
        case 0x14: k.peer_paddle = c[1]; break;
        // 0x15 only ever comes as the last byte of the load-defaults frame
        // (0x0F, 15 bytes, 0x07, 0x15). It is no text a host would type, so
        // the keyer takes it as the frame's end: no reply, nothing queued.
        case 0x15: ++k.tally.frame_ends; break;
        case 0x17: p.dit_dah_ratio = c[1]; break;
        default:
            if (is_buffered_command(c[0]))
                queue_item(k, QueuedItem{c[0], c.size() > 1 ? c[1] : uint8_t{0},
                                         static_cast<uint8_t>(c.size())});
            else
                queue_item(k, QueuedItem{c[0], 0, 1});
            break;
    }
}

}  // namespace

uint8_t pushbutton_bit(int button) {
    switch (button) {
        case 1: return 0x01;
        case 2: return 0x02;
        case 3: return 0x04;
        case 4: return 0x10;
        default: return 0;
    }
}

Keyer keyer_make(const KeyerConfig& config) {
    Keyer k;
    k.config = config;
    return k;
}

void keyer_receive(Keyer& k, uint8_t byte) {
    k.received.push_back(byte);
    k.partial.push_back(byte);
    if (k.partial.size() < command_length(k.partial)) return;
    std::vector<uint8_t> command;
    command.swap(k.partial);
    execute(k, command);
    run_until(k, k.now_us);
}

void keyer_receive(Keyer& k, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) keyer_receive(k, b);
}

void keyer_line_reset(Keyer& k) { k.partial.clear(); }

void keyer_advance_to(Keyer& k, int64_t now_us) { run_until(k, now_us); }

void keyer_advance(Keyer& k, int64_t delta_us) { run_until(k, k.now_us + delta_us); }

std::optional<int64_t> keyer_next_event_us(const Keyer& k) {
    int64_t next = NEVER;
    if (k.item_active) next = k.current_end_us;
    if (k.paddle_keying) next = std::min(next, k.paddle_next_us);
    if (k.ptt_tail_until_us > k.now_us) next = std::min(next, k.ptt_tail_until_us);
    if (next == NEVER) return std::nullopt;
    return next;
}

std::vector<uint8_t> keyer_take_output(Keyer& k) {
    std::vector<uint8_t> out;
    out.swap(k.outbox);
    return out;
}

void keyer_set_paddles(Keyer& k, bool left, bool right) {
    say(k, static_cast<uint8_t>(0xDC | (left ? 0x02 : 0) | (right ? 0x01 : 0)));
}

bool keyer_move_pot(Keyer& k, int position) {
    if (position < 0 || position > 63) return false;
    k.pot = static_cast<uint8_t>(position);
    say(k, static_cast<uint8_t>(0x80 | k.pot));
    return true;
}

// Pushbuttons are reported on the extended command set only: on the legacy set bit 3 of
// a status byte is key-down, and a report would read as a status.
bool keyer_press_button(Keyer& k, int button) {
    uint8_t bit = pushbutton_bit(button);
    if (!bit) return false;
    k.buttons |= bit;
    if (k.extended) say(k, static_cast<uint8_t>(PUSHBUTTON_REPORT | k.buttons));
    return true;
}

void keyer_release_buttons(Keyer& k) {
    k.buttons = 0;
    if (!k.extended) return;
    say(k, PUSHBUTTON_REPORT);
    // A host takes the release report as its latest status; if the keyer is
    // holding or busy, say so again or the host would think it is idle.
    if (k.reported_status != 0) say(k, static_cast<uint8_t>(0xC0 | k.reported_status));
}

void keyer_set_break_in(Keyer& k, bool on) {
    if (on && !k.break_in) {
        discard_all(k);  // the paddles take over; queued text is dropped
        ++k.break_ins;
    }
    k.break_in = on;
    run_until(k, k.now_us);
}

void keyer_set_wait(Keyer& k, bool on) {
    k.wait_forced = on;
    run_until(k, k.now_us);
}

void keyer_set_hold(Keyer& k, bool on) {
    k.hold_forced = on;
    run_until(k, k.now_us);
}

void keyer_send_raw(Keyer& k, const std::vector<uint8_t>& bytes) {
    // Raw bytes are the test's own words, so even a mute keyer passes them on.
    k.outbox.insert(k.outbox.end(), bytes.begin(), bytes.end());
    k.sent.insert(k.sent.end(), bytes.begin(), bytes.end());
}

void keyer_paddle_send(Keyer& k, const std::string& text) {
    bool already = k.break_in;
    keyer_set_break_in(k, true);
    for (unsigned char ch : text) {
        uint8_t letter = static_cast<uint8_t>(std::toupper(ch));
        if ((k.params.mode_register & MODE_PADDLE_ECHO) && letter < 0x80) say(k, letter);
    }
    if (!already) keyer_set_break_in(k, false);
}

namespace {

// Whether the sign being keyed has an element down now (a buffered key-down is down
// throughout).
bool item_key_down(const Keyer& k) {
    if (!k.item_active || !item_keys(k.current) || k.now_us < k.current_start_us) return false;
    if (k.current.code == 0x19) return true;
    int64_t unit = (k.now_us - k.current_start_us) / k.current_dot_us;
    for (const char* element = morse_pattern(k.current.code); *element; ++element) {
        const int64_t length = *element == '-' ? 3 : 1;
        if (unit < length) return true;
        unit -= length + 1;  // the element and the gap after it
        if (unit < 0) return false;
    }
    return false;
}

}  // namespace

bool keyer_key_down(const Keyer& k) {
    const bool paddle_down = k.paddle_keying && k.now_us >= k.paddle_down_us && k.now_us < k.paddle_up_us;
    return k.tune || item_key_down(k) || paddle_down;
}

bool keyer_key_output(const Keyer& k) { return (k.params.pin_config & (PIN_PORT1 | PIN_PORT2)) && keyer_key_down(k); }

bool keyer_ptt_output(const Keyer& k) { return (k.params.pin_config & PIN_PTT) && (k.ptt || keying_run(k)); }

uint8_t keyer_status_bits(const Keyer& k) {
    uint8_t bits = 0;
    if (k.holding || k.hold_forced) bits |= STATUS_HOLD;
    if (k.break_in) bits |= STATUS_BREAK_IN;
    bool keying_text = k.item_active && !is_buffered_command(k.current.code);
    bool keying_down = k.item_active && k.current.code == 0x19;
    if (keying_text || keying_down) bits |= STATUS_BUSY;
    // On the extended command set bit 3 announces pushbuttons, so key-down is
    // reported only to a host that selected the legacy set.
    if (!k.extended && (k.tune || keying_down)) bits |= STATUS_KEY_DOWN;
    if (k.wait_forced || (k.item_active && k.current.code == 0x1A)) bits |= STATUS_WAIT;
    // Busy, key-down and wait together would make a paddle byte (0xDC up), which a host
    // takes first: key-down is left out of that one.
    constexpr uint8_t paddle_pattern = STATUS_BUSY | STATUS_KEY_DOWN | STATUS_WAIT;
    if ((bits & paddle_pattern) == paddle_pattern) bits &= static_cast<uint8_t>(~STATUS_KEY_DOWN);
    return bits;
}

int keyer_effective_wpm(const Keyer& k) {
    int wpm = k.buffered_wpm ? k.buffered_wpm
              : k.params.speed_wpm ? k.params.speed_wpm
                                   : k.params.min_wpm + k.pot;
    return std::max(wpm, 1);
}

std::string keyer_describe(const Keyer& k) {
    const KeyerParams& p = k.params;
    char line[1024];
    std::snprintf(
        line, sizeof line,
        "version=%d host=%s set=%s mode=%d speed=%d sidetone=%d weight=%d lead_in=%d tail=%d "
        "min_wpm=%d wpm_range=%d first_extension=%d key_comp=%d farnsworth=%d switchpoint=%d "
        "ratio=%d pin_config=%d spare=%d pause=%d tune=%d ptt=%d peer_paddle=%d pot=%d "
        "wpm=%d buffered_wpm=%d queued=%zu status=%d breakin=%d wait=%d hold=%d "
        "attach_bytes=%d echo_tests=%d opens=%d closes=%d loads=%d frame_ends=%d "
        "pot_requests=%d backspaces=%d clears=%d merges=%d hang=%d unknown_admin=%d dropped=%d "
        "received=%zu sent=%zu key_down=%d key_out=%d ptt_out=%d",
        k.config.version, k.host_open ? "open" : "closed", k.extended ? "extended" : "legacy",
        p.mode_register, p.speed_wpm, p.sidetone, p.weight, p.lead_in, p.tail, p.min_wpm,
        p.wpm_range, p.first_extension, p.key_comp, p.farnsworth_wpm, p.paddle_switchpoint,
        p.dit_dah_ratio, p.pin_config, p.spare, k.paused, k.tune, k.ptt, k.peer_paddle, k.pot,
        keyer_effective_wpm(k), k.buffered_wpm, k.buffered_bytes, keyer_status_bits(k),
        k.break_in, k.wait_forced, k.hold_forced, k.tally.attach_bytes, k.tally.echo_tests,
        k.tally.host_opens, k.tally.host_closes, k.tally.defaults_loads, k.tally.frame_ends,
        k.tally.pot_requests, k.tally.backspaces, k.tally.clears, k.merges, k.hang_value,
        k.tally.unknown_admin, k.tally.dropped, k.received.size(), k.sent.size(), keyer_key_down(k),
        keyer_key_output(k), keyer_ptt_output(k));
    return line;
}

}  // namespace keyer_sim
