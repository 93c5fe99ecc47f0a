// The key-up rule, checked while a sequence runs: what the keyer (the simulator at the
// end of the line) and the program's queue must look like after a release, what may
// enter the SendRing and the wire, and what a stopped message may still queue.
//
// The duties start from the events themselves (Close, Exit, a RemoteSide's link lost or
// silent, a Converse link ended), never from the program's own bookkeeping, so a release
// the program forgets is caught like one it gets wrong.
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
inline constexpr const char* invariant_converse_muted = "5 (a Converse link keeps the keyer's outputs muted)";
inline constexpr const char* invariant_message_whole = "6 (a message not stopped reaches the queue whole)";
inline constexpr const char* invariant_no_overflow = "7 (the keyer's buffer never overflows)";
inline constexpr const char* invariant_who_keys = "8 (only who may key asks for keying)";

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
    none,
    release,   // Close, Exit, a RemoteSide's link lost or silent
    link_end,  // a Converse link ended: the keyer's muted outputs come back
    // The operator let go: Tune switched off (the keyer's tune goes off), or Clear (tune
    // and PTT off, nothing queued). The peer's paddle contact is not the operator's.
    tune_off,
    clear,
};

struct KeyUpWatch {
    std::string invariant;  // the first violation's invariant; empty while none
    std::string detail;

    Duty duty = Duty::none;
    std::string cause;
    bool landed = false;     // the writer has had its turn since the duty began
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
    // PTT-off back. Until the next duty (whose own PTT-off counts anew) the PTT is not judged.
    bool break_in_unheard = false;
    void keyer_words_lost(const keyer_sim::Keyer& keyer) {
        if (keyer.break_ins != break_ins_answered) break_in_unheard = true;
        hold_unheard = true;
    }
    // The keyer's hold bit may not have reached the program: bytes it drops for want of
    // room are then not the program's fault.
    bool hold_unheard = false;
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
    void port_lost();  // the port vanished: a duty not yet landed cannot be kept
    // The program found the port working again: a duty it could not write (a release, a
    // Converse link's end, the operator's Tune off or Clear) is due again, and judged
    // after the writer's next turn.
    void port_back();
    // The operator switches Tune off or clicks Clear (before the click runs). A release
    // that is due or has landed stands: it asks more.
    void operator_lets_go(Duty what, bool port_gone);

    // An operator or peer action that may key again.
    void grant_tune() { may.tune = true; }
    void grant_paddle() { may.paddle = true; }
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
