// The key-up rule, checked at every step of a sequence: whatever the keyer (the simulator at
// the end of the line) and the program's queue do must be explained by an intent still in
// force, and what a release asks of them must be on the line first.
//
// The intents, as the watch keeps them (`Permissions`):
// - tune: the operator's Tune at this station, or (at a RemoteSide, and at a Converse
//   station's muted keyer) the peer's PEER_TUNE, not switched off since by Tune, Clear or
//   a release;
// - paddle: a contact the peer holds closed and the link relays (PEER_PADDLE, or a timed
//   change played out within the playout's bound), arrived since the last Clear (local or
//   the peer's) and release: a Clear grants no contact;
// - queue: a queued item whose typed key, message or peer text has not been cleared or
//   released since; a message item must be one its own text gives, read from plain text
//   at the message's start (a stopped message's half token is no one's intent);
// - ptt: a PTT-on whose PTT-off has not reached the keyer; once it has, the PTT is off
//   as soon as the keyer's queue lets it (no backspace undoes it);
// - the pins: a linked Converse keyer keeps its PTT and key outputs muted, and a linked
//   lonvar-remote keeps the pins its ControlPoint loaded, whatever happens to the port;
// - a RemoteSide lets go once its link is silent for ten seconds, or for 0.8 s while
//   anything is keyed when quick release is agreed (PTT on a buffered PTT-on included);
// - a keyed connection on which nothing of the peer took effect (a stranger, a wrong key,
//   a peer that never answers) changes nothing at the station;
// - a ControlPoint relays a closed contact only while its keyer is there to report it.
//
// The judgements start from the events themselves (Close, Exit, a link lost or silent, a
// Converse link ended, Clear, Tune off), never from the program's own bookkeeping, so a
// release the program forgets is caught like one it gets wrong. Each is judged once the
// writer has had its turn since the intents changed; none is switched off for the rest of
// a sequence (a lost word of the keyer, or one on its line that lies about break-in,
// excuses what it hid until the next PTT-off or until the program has heard the keyer
// again; a port gone excuses what cannot reach the keyer until the writer's next turn
// once it works).
#pragma once

#include "keyer_sim/keyer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace station_sequence {

enum class WriterPhase;

// Names of the invariants, as a violation reports them.
inline constexpr const char* invariant_key_up = "1 (key-up after a release)";
inline constexpr const char* invariant_release_order = "1 (the release comes first, in order)";
inline constexpr const char* invariant_whole_items = "2 (whole items only, no immediate command queued)";
inline constexpr const char* invariant_stopped_message = "3 (no message byte after its stop)";
inline constexpr const char* invariant_bounds = "4 (memory stays bounded)";
inline constexpr const char* invariant_converse_muted = "5 (a link keeps the keyer's pins as it put them in force)";
inline constexpr const char* invariant_message_whole = "6 (a message not stopped reaches the queue whole)";
inline constexpr const char* invariant_no_overflow = "7 (the keyer's buffer never overflows)";
inline constexpr const char* invariant_who_keys = "8 (only who may key asks for keying)";
inline constexpr const char* invariant_stranger = "9 (a keyed connection on which nothing of the peer took effect changes nothing here)";
inline constexpr const char* invariant_relayed_contact = "10 (a relayed contact is one its operator holds)";
inline constexpr const char* invariant_message_text = "11 (a message item is what its text says)";

// What actions since the duty began asked for: the keyer may do that much again.
struct Permissions {
    bool tune = false;
    bool paddle = false;
    bool queue = false;  // text or a buffered command (a PTT among them)
    // PTT on: a queued PTT command. (While the keyer's operator has the paddles the keyer
    // holds a release's PTT-off behind them; it must act once they let go, a clear in
    // between notwithstanding.)
    bool ptt = false;
};

enum class Duty {
    none,      // the standing rule: nothing but the intents in force
    release,   // Close, Exit, a RemoteSide's link lost or silent
    link_end,  // a Converse link ended: the keyer's muted outputs come back
    // The operator let go: Tune switched off (the keyer's tune goes off), or Clear (tune
    // and PTT off, nothing queued). The peer's paddle contact is not the operator's.
    tune_off,
    clear,
    peer_clear,  // the peer's Clear at a station that obeys it: the queue, PTT and contact go
};

struct KeyUpWatch {
    std::string invariant;  // the first violation's invariant; empty while none
    std::string detail;

    Duty duty = Duty::none;
    std::string cause = "from the start";
    bool landed = true;      // the writer has had its turn since the duty began
    bool unkeepable = false;  // the port was gone: nothing could reach the keyer
    Permissions may;
    unsigned epoch = 0;  // counts the duties, so a player knows whether it started after one
    bool track_items = true;  // follow every item through the queue (stepped runs only)
    // The keyer's break-ins the program has had its turn after: its reader has read what
    // the keyer said up to them and its writer has turned since. A break-in throws the
    // keyer's queue away, a held PTT-off among it; until the program has had its turn,
    // it cannot have put that back.
    unsigned break_ins_answered = 0;
    void program_caught_up(const keyer_sim::Keyer& keyer) { break_ins_answered = keyer.break_ins; }
    // What the keyer said was lost on the way (a line that carries nothing back, a port
    // gone): a break-in it reported may never reach the program, which then cannot put a
    // PTT-off back (and a PTT-off the keyer dropped for want of room, when that was not the
    // program's fault, is lost the same way). Until the next PTT-off reaches the keyer (which
    // says anew what the PTT must be) the PTT is not judged.
    bool break_in_unheard = false;
    void keyer_words_lost(const keyer_sim::Keyer& keyer) {
        if (keyer.break_ins != break_ins_answered) break_in_unheard = true;
        hold_unheard = true;
    }
    // A word on the keyer's line that no keyer state gave (raw bytes) can say break-in
    // where the keyer has none: once the program has read all there is and still believes
    // in that break-in, the next real one reads as the same one going on, and the PTT-off
    // the program puts back at every break-in it hears begin never comes. Such a break-in
    // counts as unheard (`break_in_unheard`); the belief is over once the program has read
    // the keyer's break-in as it is.
    bool break_in_misheard = false;
    unsigned break_ins_at_misheard = 0;
    void program_believes_break_in(bool read_all, bool believed, const keyer_sim::Keyer& keyer);
    // The same lie read with more on the line behind it: a status of a raw-bytes event whose
    // break-in is not the keyer's own leaves the program's belief misheard until it reads a
    // status of the keyer's again (a real break-in begun meanwhile read as the same one).
    void program_read_status(bool raw, bool believed, const keyer_sim::Keyer& keyer);
    // The keyer's hold bit may not have reached the program: bytes it drops for want of
    // room are then not the program's fault, until the program has heard the keyer's
    // hold as it is (`program_heard_hold`).
    bool hold_unheard = false;
    void program_heard_hold(bool heard_as_it_is) {
        if (heard_as_it_is) hold_unheard = false;
    }
    // The last PTT command the keyer was written: -1 none yet, 0 off, 1 on.
    int ptt_written = -1;
    // A contact the peer holds closed has arrived (PEER_PADDLE, a timed change) since the
    // last Clear or release: the keyer may be asked to key it.
    bool paddle_intent = false;
    // The keyer's clock when a paddle state of 0 last reached it: an element begun before
    // that is the keyer's own to finish, and needs no request.
    std::int64_t paddle_off_us = 0;
    bool finishing_paddle_element(const keyer_sim::Keyer& keyer) const {
        return keyer.paddle_keying && keyer.paddle_down_us <= paddle_off_us;
    }

    void reset();
    bool failed() const { return !invariant.empty(); }
    void fail(const char* which, const std::string& what);

    // A release is due from now on (before the event that lets go runs), or a Converse
    // link's muted outputs come back.
    void release_due(const char* why, bool port_gone);
    void link_end_due(bool port_gone);
    // The port vanished: a duty not yet landed cannot be kept, nor can the standing rule
    // (what the program owes the keyer, a break-in's PTT-off among it, cannot reach it).
    void port_lost();
    // The program found the port working again: what it could not write (a release, a
    // Converse link's end, the operator's Tune off or Clear, what the standing rule asks)
    // is due again, and judged after the writer's next turn.
    void port_back();
    // The operator switches Tune off or clicks Clear (before the click runs). A release
    // that is due or has landed stands: it asks more.
    void operator_lets_go(Duty what, bool port_gone);
    // The peer's Clear, read at a station that obeys it (before it runs).
    void peer_clears(bool port_gone);
    // A contact the peer holds closed arrives; the keyer asked to key `contacts` of it.
    void contact_arrives() { paddle_intent = true; }
    void paddle_asked(std::uint8_t contacts);

    // An operator or peer action that may key again.
    void grant_tune() { may.tune = true; }
    void grant_paddle() { may.paddle = true; }
    // A standing rule broken at this step (the stranger, the relayed contact, a message's
    // text, the pins): judged by the rig, which knows the events.
    void broken(const char* which, const std::string& what) { fail(which, what); }
    void grant_queue() { may.queue = may.ptt = true; }

    // Every write that reached the keyer (after it took the bytes), by the writer's phase.
    void on_write(const std::vector<std::uint8_t>& bytes, WriterPhase phase,
                  const std::vector<std::vector<std::uint8_t>>& pass_writes, const keyer_sim::Keyer& keyer);
    // A write the keyer could not take whole for want of room. The program writes no
    // queued byte while the keyer holds; once it has read all the keyer said (its hold
    // bit among it), a byte dropped is a byte it should not have written.
    void keyer_dropped(const std::vector<std::uint8_t>& bytes, int dropped, bool program_heard_all,
                       const keyer_sim::Keyer& keyer);
    // The writer finished a turn (a request pass or a drain step), or it is idle.
    void writer_turned(const keyer_sim::Keyer& keyer);
    // The end of every event: the queues hold whole items, bounds hold, and a duty that
    // landed still holds.
    void after_event(const keyer_sim::Keyer& keyer, bool writer_idle, std::size_t players);
    // A Converse link stands and the writer has had its turn since it came up (with the
    // port working all along): the keyer's PTT and key outputs are off.
    void check_converse_muted(const keyer_sim::Keyer& keyer);
    // A linked lonvar-remote whose ControlPoint loaded a block, the writer turned since:
    // the keyer's pins are that block's.
    void check_link_pins(std::uint8_t pins, const keyer_sim::Keyer& keyer);
    // Threaded runs: the loops have ended after `why` (Close, Exit): the keyer must be
    // key-up, as after any release.
    void judge_final(const char* why, const keyer_sim::Keyer& keyer);
    // A player handed bytes to the keyer path or the peer: it must still be the one playing.
    void player_fed(int token, int playing, const char* where);
    // Stepped: a player offered an item to the keyer's queue, which took it or refused it
    // (full; `taken` also when no keyer is attached to take it). A refused item must be offered again, before anything else of the message,
    // and a message that ends by itself (not stopped) owes none: its last item arrives.
    std::map<int, std::vector<std::uint8_t>> refused;
    void player_offered(int token, const std::uint8_t* bytes, int n, bool taken);
    void player_ended(int token, bool by_itself);

    // The items the producers handed over and the queue took, oldest first: each drain
    // step must write the oldest of them, whole. The writer empties the queue (clear,
    // break-in, release) and takes the newest item back (backspace) in its request pass.
    std::deque<std::vector<std::uint8_t>> queued;
    std::size_t queued_bytes = 0;
    void item_queued(const std::uint8_t* bytes, int n);
    void item_drained(const std::vector<std::uint8_t>& bytes);
    void queue_changed_by_writer();

private:
    void check_key_up(const char* when, const keyer_sim::Keyer& keyer);
    void check_release_written(const std::vector<std::vector<std::uint8_t>>& pass_writes,
                               const keyer_sim::Keyer& keyer);
    void check_queues();
    bool outputs_live(const keyer_sim::Keyer& keyer) const;
};

// The release as the wire must show it: tune off, pause off, paddle state 0, clear, PTT off.
extern const std::vector<std::vector<std::uint8_t>> release_writes;

}  // namespace station_sequence
