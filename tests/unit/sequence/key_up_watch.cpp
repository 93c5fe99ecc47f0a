#include "sequence/key_up_watch.h"

#include "keyer/keyer_items.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_protocol.h"
#include "peer/peer_link.h"
#include "sequence/station_rig.h"

#include <algorithm>
#include <cstdio>

namespace station_sequence {

const std::vector<std::vector<std::uint8_t>> release_writes = {
    {cmd_tune, switch_off}, {cmd_pause, switch_off}, {cmd_paddle, paddle_released}, {cmd_clear}, {buf_ptt, switch_off},
};

namespace {

// The keyer outputs that key a transmitter: PTT, Port1 and Port2 (Tone is only the
// sidetone). A Converse link switches them off while it lasts.
constexpr std::uint8_t keying_pins = pin_ptt | pin_port1 | pin_port2;

std::string describe_ring(const std::uint8_t* data, std::size_t modulo, std::size_t start, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < 24; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", data[(start + i) % modulo]);
        text += (i ? " " : "") + std::string(hex);
    }
    return count > 24 ? text + " ..." : text;
}

// Walks a circular queue item by item; an empty string when it holds whole items only.
std::string whole_items(const char* name, const std::uint8_t* data, std::size_t modulo, std::size_t start,
                        std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        const std::uint8_t first = data[(start + at) % modulo];
        const int n = keyer_item_length(first);
        char text[160];
        if (n == 0) {
            std::snprintf(text, sizeof text, "%s holds 0x%02X at %zu, which is no item (an immediate command): ", name,
                          first, at);
            return text + describe_ring(data, modulo, start, count);
        }
        if (at + static_cast<std::size_t>(n) > count) {
            std::snprintf(text, sizeof text, "%s ends with 0x%02X without its argument: ", name, first);
            return text + describe_ring(data, modulo, start, count);
        }
        at += static_cast<std::size_t>(n);
    }
    return "";
}

std::string keyer_state(const keyer_sim::Keyer& k) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "keyer: tune %d, paused %d, paddle %02X, PTT %d, %zu queued, keying %d, break-in %d; "
                  "outputs: key %d, PTT %d",
                  k.tune, k.paused, k.peer_paddle, k.ptt, k.buffer.size(), k.item_active, k.break_in,
                  keyer_sim::keyer_key_output(k), keyer_sim::keyer_ptt_output(k));
    return text;
}

// The SendRing's own lock, held while the watch looks: the writer and the producers may
// be changing the queue on other threads.
struct RingPeek {
    RingPeek() {
        while (keyer_link.ring.lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~RingPeek() { keyer_link.ring.lock.clear(std::memory_order_release); }
    RingPeek(const RingPeek&) = delete;
    RingPeek& operator=(const RingPeek&) = delete;
};

std::size_t program_queue() {
    RingPeek peek;
    return keyer_link.ring.count + keyer_link.backlog.count;
}

// A PTT-off waits in the keyer's queue.
bool ptt_off_waits_in(const keyer_sim::Keyer& k) {
    for (const keyer_sim::QueuedItem& item : k.buffer)
        if (item.code == buf_ptt && item.arg == switch_off) return true;
    return false;
}

// The keyer's queue holds nothing but PTT-off commands that have not acted yet.
bool only_ptt_off_waits(const keyer_sim::Keyer& k) {
    if (k.buffer.empty() || k.item_active) return false;
    for (const keyer_sim::QueuedItem& item : k.buffer)
        if (item.code != buf_ptt || item.arg != switch_off) return false;
    return true;
}

}  // namespace

void KeyUpWatch::reset() { *this = KeyUpWatch{}; }

void KeyUpWatch::fail(const char* which, const std::string& what) {
    if (failed()) return;  // the first violation is the one to explain
    invariant = which;
    detail = what;
}

void KeyUpWatch::release_due(const char* why, bool port_gone) {
    paddle_intent = false;
    duty = Duty::release;
    cause = why;
    landed = false;
    unkeepable = port_gone;
    may = {};
    ++epoch;
}

void KeyUpWatch::link_end_due(bool port_gone) {
    paddle_intent = false;
    duty = Duty::link_end;
    cause = "the Converse link ended";
    landed = false;
    unkeepable = port_gone;
    may = {};
    ++epoch;
}

void KeyUpWatch::operator_lets_go(Duty what, bool port_gone) {
    // What the operator lets go of goes, also under a release already due; the rest of
    // the intents stand (Tune says nothing of text, PTT or the peer's contact).
    may.tune = false;
    if (what == Duty::clear) {
        // Clear ends the queue, a PTT-on without its PTT-off, and the contact the peer holds:
        // a Clear grants nothing.
        may.queue = may.ptt = may.paddle = false;
        paddle_intent = false;
    }
    if (duty == Duty::release && !landed) return;
    duty = what;
    cause = what == Duty::clear ? "the operator clicked Clear" : "the operator switched Tune off";
    landed = false;
    unkeepable = port_gone;
    if (what == Duty::clear) ++epoch;  // Clear stops the playing message; Tune off does not
}

void KeyUpWatch::peer_clears(bool port_gone) {
    may.queue = may.ptt = may.paddle = false;
    paddle_intent = false;
    if (duty == Duty::release && !landed) return;
    duty = Duty::peer_clear;
    cause = "the peer's PEER_CLEAR";
    landed = false;
    unkeepable = port_gone;  // (a message of this station's own plays on: no new epoch)
}

void KeyUpWatch::paddle_asked(std::uint8_t contacts) {
    if (contacts == 0) return;
    if (!paddle_intent)
        fail(invariant_relayed_contact, "the keyer was asked to key the peer's contact " + std::to_string(contacts) +
                                            ", though none has arrived since " + cause);
    grant_paddle();
}

void KeyUpWatch::port_lost() { unkeepable = true; }

void KeyUpWatch::port_back() {
    if (!unkeepable) return;
    unkeepable = false;
    landed = false;
    cause += ", and the port worked again";
}

bool KeyUpWatch::outputs_live(const keyer_sim::Keyer& keyer) const {
    return duty == Duty::release || (keyer.params.pin_config & keying_pins) != 0;
}

void KeyUpWatch::check_key_up(const char* when, const keyer_sim::Keyer& k) {
    if (unkeepable || !outputs_live(k)) return;
    std::string wrong;
    if (k.tune && !may.tune) wrong += " tune is on;";
    if (k.peer_paddle != 0 && !may.paddle) wrong += " the paddle state is " + std::to_string(k.peer_paddle) + ";";
    // While the operator keys the paddles at the keyer, the key is in their hands and the
    // keyer holds its queue (a PTT-off among it) until they let go; a pause the operator
    // asked for since holds a release's PTT-off back the same way.
    if (!k.break_in && !(k.paused && only_ptt_off_waits(k))) {
        const bool ptt_judged = k.break_ins == break_ins_answered && !break_in_unheard;
        if (k.ptt && !may.ptt && ptt_judged) wrong += " PTT is on;";
        // A PTT-off that reached the keyer acts once its queue gets there: it must still
        // wait there (no backspace took it back), or the PTT is off.
        if (k.ptt && ptt_written == 0 && ptt_judged && !ptt_off_waits_in(k))
            wrong += " PTT is on after its PTT-off reached the keyer;";
        if ((!k.buffer.empty() || k.item_active) && !may.queue)
            wrong += " the keyer holds " + std::to_string(k.buffer.size()) + " queued item(s)" +
                     (k.item_active ? " and is keying" : "") + ";";
    }
    if (keyer_link.attached != 0 && program_queue() != 0 && !may.queue)
        wrong += " the program's queue holds " + std::to_string(program_queue()) + " byte(s);";
    // What a transmitter sees: the key line. A paddle element begun before the duty is the
    // keyer's own to finish; every other key-down needs a request since.
    if (keyer_sim::keyer_key_down(k) && !k.break_in) {
        const bool by_tune = k.tune && may.tune;
        const bool by_item = k.item_active && may.queue;
        const bool by_paddle = k.paddle_keying && (may.paddle || finishing_paddle_element(k));
        if (!by_tune && !by_item && !by_paddle) wrong += " the key is down;";
    }
    if (!wrong.empty()) fail(invariant_key_up, cause + ", " + when + ":" + wrong + " (" + keyer_state(k) + ")");
}

void KeyUpWatch::check_release_written(const std::vector<std::vector<std::uint8_t>>& pass_writes,
                                       const keyer_sim::Keyer& k) {
    if (pass_writes != release_writes) {
        std::string seen;
        for (const auto& w : pass_writes) seen += "[" + rig_hex(w) + "] ";
        fail(invariant_release_order, "a request pass wrote PTT off, but not as the first five writes "
                                      "0B 00, 06 00, 14 00, 0A, 18 00: " + seen);
        return;
    }
    // Right after the release's bytes the keyer is key-up, whatever happened before.
    std::string wrong;
    if (k.tune) wrong += " tune on;";
    if (k.paused) wrong += " paused;";
    if (k.peer_paddle != 0) wrong += " paddle state not 0;";
    // (Under break-in the keyer holds the PTT-off until the paddles are let go.)
    const bool ptt_off_waits = k.break_in && k.buffer.size() == 1 && only_ptt_off_waits(k);
    if (!(k.buffer.empty() || ptt_off_waits) || k.item_active) wrong += " keyer queue not empty;";
    if (k.ptt && !k.break_in) wrong += " PTT on;";
    if (program_queue() != 0) wrong += " program's queue not empty;";
    if (keyer_sim::keyer_key_down(k) && !finishing_paddle_element(k) && !k.break_in)
        wrong += " the key is down;";
    if (!wrong.empty()) fail(invariant_key_up, "right after the release bytes:" + wrong + " (" + keyer_state(k) + ")");
}

void KeyUpWatch::on_write(const std::vector<std::uint8_t>& bytes, WriterPhase phase,
                          const std::vector<std::vector<std::uint8_t>>& pass_writes, const keyer_sim::Keyer& k) {
    if (bytes.empty()) return;
    if (bytes.size() == 2 && bytes[0] == cmd_paddle && bytes[1] == paddle_released) paddle_off_us = k.now_us;
    // The PTT commands among the writes: a drained item, or the request pass's own.
    const bool ptt_item = bytes.size() == 2 && bytes[0] == buf_ptt && phase != WriterPhase::none;
    const bool ptt_off_trailer = phase == WriterPhase::request_pass && bytes.size() == 3 && bytes[1] == buf_ptt &&
                                 bytes[2] == switch_off && (bytes[0] == cmd_clear || bytes[0] == cmd_backspace);
    if (ptt_item || ptt_off_trailer) {
        ptt_written = bytes.back() != switch_off ? 1 : 0;
        // A PTT-off on the line says anew what the PTT must be: what a lost word hid is over.
        if (ptt_written == 0) {
            break_in_unheard = false;
            break_ins_answered = k.break_ins;
        }
    }
    // Every write is whole commands: the keyer is never left waiting for the rest of one
    // (which the next write's first byte would complete).
    if (!k.partial.empty())
        fail(invariant_whole_items, "the write [" + rig_hex(bytes) + "] left the keyer waiting for the rest of a command");
    if (phase == WriterPhase::drain_step) {
        const int n = keyer_item_length(bytes[0]);
        if (n == 0 || static_cast<std::size_t>(n) != bytes.size())
            fail(invariant_whole_items, "a drain step wrote [" + rig_hex(bytes) + "], which is not one whole item");
        item_drained(bytes);
    }
    // A lone PTT-off is a release's last write, or (first in its pass, or right behind a
    // release) one that the program puts back after a break-in threw the keyer's queue away.
    const std::vector<std::uint8_t> ptt_off(std::begin(ptt_off_bytes), std::end(ptt_off_bytes));
    const bool put_back = pass_writes.size() == 1 ||
                          (pass_writes.size() == release_writes.size() + 1 &&
                           std::equal(release_writes.begin(), release_writes.end(), pass_writes.begin()));
    if (phase == WriterPhase::request_pass && bytes == ptt_off && !put_back) check_release_written(pass_writes, k);

    // After a release has landed, nothing keys again unless an action asked for it.
    if (!landed || unkeepable || !outputs_live(k)) return;
    const bool keys = phase == WriterPhase::drain_step ? !may.queue
                      : bytes.size() == 2 && bytes[0] == cmd_tune && bytes[1] != switch_off ? !may.tune
                      : bytes.size() == 2 && bytes[0] == cmd_paddle && bytes[1] != paddle_released ? !may.paddle
                                                                               : false;
    if (keys) fail(invariant_key_up, cause + ", then the writer wrote [" + rig_hex(bytes) + "] though no action asked for it");
}

void KeyUpWatch::keyer_dropped(const std::vector<std::uint8_t>& bytes, int dropped, bool program_heard_all,
                               const keyer_sim::Keyer& k) {
    if (hold_unheard || !program_heard_all) {
        // Not the program's fault; but a PTT-off lost so is not its to answer for either,
        // until the next one reaches the keyer.
        if (std::find(bytes.begin(), bytes.end(), buf_ptt) != bytes.end()) break_in_unheard = true;
        return;
    }
    fail(invariant_no_overflow, "the keyer dropped " + std::to_string(dropped) + " byte(s) of [" + rig_hex(bytes) +
                                    "] for want of room, though the program had read every word it said (" +
                                    keyer_state(k) + ")");
}

void KeyUpWatch::program_believes_break_in(bool read_all, bool believed, const keyer_sim::Keyer& k) {
    if (break_in_misheard && k.break_ins != break_ins_at_misheard) {
        break_in_unheard = true;  // a real break-in began where the program heard one going on
        break_in_misheard = false;
    }
    if (!read_all) return;
    if (believed && !k.break_in && !break_in_misheard) {
        break_in_misheard = true;
        break_ins_at_misheard = k.break_ins;
    }
    if (believed == k.break_in) break_in_misheard = false;
}

void KeyUpWatch::program_read_status(bool raw, bool believed, const keyer_sim::Keyer& k) {
    if (!raw) {
        if (break_in_misheard && k.break_ins != break_ins_at_misheard) break_in_unheard = true;
        break_in_misheard = false;
        return;
    }
    if (believed != k.break_in && !break_in_misheard) {
        break_in_misheard = true;
        break_ins_at_misheard = k.break_ins;
    }
}

void KeyUpWatch::judge_final(const char* why, const keyer_sim::Keyer& k) {
    duty = Duty::release;
    cause = why;
    landed = true;
    unkeepable = false;
    may = {};
    program_caught_up(k);  // the program has had every turn it gets
    check_key_up("when the loops have ended", k);
}

void KeyUpWatch::item_queued(const std::uint8_t* bytes, int n) {
    if (!track_items) return;
    queued.emplace_back(bytes, bytes + n);
    queued_bytes += static_cast<std::size_t>(n);
}

void KeyUpWatch::item_drained(const std::vector<std::uint8_t>& bytes) {
    if (queued.empty()) {
        fail(invariant_whole_items, "a drain step wrote [" + rig_hex(bytes) + "], which no one queued");
        return;
    }
    if (queued.front() != bytes)
        fail(invariant_whole_items, "a drain step wrote [" + rig_hex(bytes) + "] where the oldest item queued was [" +
                                        rig_hex(queued.front()) + "]");
    queued_bytes -= queued.front().size();
    queued.pop_front();
}

void KeyUpWatch::queue_changed_by_writer() {
    const std::size_t held = program_queue();
    if (held == 0) {
        queued.clear();  // emptied: clear, break-in, a release
        queued_bytes = 0;
        return;
    }
    // A take-back removes the newest item, whole.
    while (queued_bytes > held && !queued.empty()) {
        queued_bytes -= queued.back().size();
        queued.pop_back();
    }
    if (queued_bytes != held)
        fail(invariant_whole_items, "the queue holds " + std::to_string(held) + " byte(s) where the items queued make " +
                                        std::to_string(queued_bytes) + ": part of an item was taken back or added");
}

void KeyUpWatch::writer_turned(const keyer_sim::Keyer& k) {
    if (landed) return;
    landed = true;
    check_key_up("after the writer's next turn", k);
}

void KeyUpWatch::check_queues() {
    RingPeek peek;
    const SendRing& ring = keyer_link.ring;
    const unsigned count = ring.count;
    if (count > send_ring_size - 1) fail(invariant_bounds, "the SendRing counts " + std::to_string(count) + " bytes");
    if ((ring.read_index + count) % send_ring_size != ring.write_index)
        fail(invariant_bounds, "the SendRing's count disagrees with its indexes");
    if (const std::string wrong = whole_items("the SendRing", ring.data, send_ring_size, ring.read_index, count);
        !wrong.empty())
        fail(invariant_whole_items, wrong);
    const SendBacklog& backlog = keyer_link.backlog;
    if (backlog.count > send_backlog_size)
        fail(invariant_bounds, "the backlog counts " + std::to_string(backlog.count) + " bytes");
    else if (const std::string wrong =
                 whole_items("the backlog", backlog.data, send_backlog_size, backlog.head, backlog.count);
             !wrong.empty())
        fail(invariant_whole_items, wrong);
}

void KeyUpWatch::after_event(const keyer_sim::Keyer& k, bool writer_idle, std::size_t players) {
    check_queues();
    // Between writer turns only the producers change the queue, by whole items.
    if (!track_items) {
    } else if (program_queue() == 0) {
        queued.clear();  // emptied at attach
        queued_bytes = 0;
    } else if (queued_bytes != program_queue()) {
        fail(invariant_whole_items, "the queue holds " + std::to_string(program_queue()) +
                                        " byte(s) where the items queued make " + std::to_string(queued_bytes));
    }
    if (peer_link.receiver.count >= peer_packet_size) fail(invariant_bounds, "the receiver holds a whole packet");
    if (k.buffered_bytes > k.config.buffer_capacity) fail(invariant_bounds, "the keyer's buffer overflowed its capacity");
    if (players > 17) fail(invariant_bounds, std::to_string(players) + " message players alive at once");
    // A writer with nothing to do will not turn again: what the keyer holds now stays.
    if (writer_idle) writer_turned(k);
    if (landed) check_key_up("later", k);
}

void KeyUpWatch::check_link_pins(std::uint8_t pins, const keyer_sim::Keyer& k) {
    if (k.params.pin_config == pins) return;
    char text[120];
    std::snprintf(text, sizeof text, "a linked lonvar-remote's keyer has pins %02X, its ControlPoint loaded %02X",
                  k.params.pin_config, pins);
    fail(invariant_converse_muted, text + std::string(" (") + keyer_state(k) + ")");
}

void KeyUpWatch::check_converse_muted(const keyer_sim::Keyer& k) {
    if ((k.params.pin_config & keying_pins) == 0 && !keyer_sim::keyer_key_output(k) && !keyer_sim::keyer_ptt_output(k))
        return;
    char text[96];
    std::snprintf(text, sizeof text, "a Converse link stands, but the keyer's pins are %02X", k.params.pin_config);
    fail(invariant_converse_muted, text + std::string(" (") + keyer_state(k) + ")");
}

void KeyUpWatch::player_offered(int token, const std::uint8_t* bytes, int n, bool taken) {
    const std::vector<std::uint8_t> item(bytes, bytes + n);
    if (const auto owed = refused.find(token); owed != refused.end() && owed->second != item)
        fail(invariant_message_whole, "message player " + std::to_string(token) + " offered [" + rig_hex(item) +
                                          "] while its refused item [" + rig_hex(owed->second) + "] was never taken");
    if (taken)
        refused.erase(token);
    else
        refused[token] = item;
}

void KeyUpWatch::player_ended(int token, bool by_itself) {
    const auto owed = refused.find(token);
    if (owed == refused.end()) return;
    if (by_itself)
        fail(invariant_message_whole, "message player " + std::to_string(token) + " ended by itself with its item [" +
                                          rig_hex(owed->second) + "] refused and never taken");
    refused.erase(owed);
}

void KeyUpWatch::player_fed(int token, int playing, const char* where) {
    if (token == playing) return;
    char text[128];
    std::snprintf(text, sizeof text, "message player %d handed a byte to %s after its stop (playing: %d)", token, where,
                  playing);
    fail(invariant_stopped_message, text);
}

}  // namespace station_sequence
