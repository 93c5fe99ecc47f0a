// The keyer driver record and the pieces of the keyer link that the loops and the
// tests share: the request registers, the one-shot requests, the SendRing, the writer's
// request pass and drain step, and the reader's handling of one keyer byte.
//
// Three threads meet here (window, writer, reader; the message sender queues text too),
// so every field read across threads is an atomic written whole. The SendRing's data
// and indexes are changed only under its small lock.
#pragma once

#include "keyer/keyer_protocol.h"
#include "keyer/spin_lock.h"
#include "settings/settings_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Register indexes: the `requested` and `sent` blocks are laid out like KeyerDefaults.
enum KeyerRegister : std::size_t {
    reg_mode_register = 0,
    reg_speed_wpm,
    reg_sidetone,
    reg_weight,
    reg_lead_in,
    reg_tail,
    reg_min_wpm,
    reg_wpm_range,
    reg_first_extension,
    reg_key_comp,
    reg_farnsworth_wpm,
    reg_paddle_switchpoint,
    reg_dit_dah_ratio,
    reg_pin_config,
    reg_spare,
    keyer_register_count
};
static_assert(keyer_register_count == sizeof(KeyerDefaults));

inline constexpr std::size_t send_ring_size = 64;
inline constexpr unsigned send_ring_full_above = 42;  // more queued than this: full
inline constexpr unsigned send_ring_free_at = 20;     // this many or fewer: no longer full

// The queue of text and buffered commands between the producers and the writer.
struct SendRing {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::uint8_t data[send_ring_size] = {};
    std::uint8_t write_index = 0;  // the slot the next queued byte fills
    std::uint8_t read_index = 0;   // the slot the writer sends next
    std::atomic<std::uint8_t> count{0};  // changed under the lock, read without it
    std::atomic<std::uint8_t> full{0};
};

// Items a peer sent that did not fit into the SendRing yet, oldest first. Changed only
// under the SendRing's lock; the writer moves items over as the ring drains.
inline constexpr std::size_t send_backlog_size = 4096;

struct SendBacklog {
    std::uint8_t data[send_backlog_size] = {};
    std::size_t head = 0;   // the oldest waiting byte
    std::size_t count = 0;  // bytes waiting
};

// Paddle contact changes from the peer, oldest first. The keyer's paddle register keeps
// only the newest value, so contacts that change again before the writer's next pass
// (two packets read at once) wait here and each reaches the keyer in turn. Changed only
// under its small lock.
inline constexpr std::size_t paddle_queue_size = 32;

struct PaddleQueue {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::uint8_t contacts[paddle_queue_size] = {};
    std::size_t count = 0;
};

struct KeyerLink {
    std::atomic<std::uint8_t> attached{0};
    // What the attachment found: the version byte of host open, and whether that keyer
    // speaks the extended command set (version 20 and above).
    std::atomic<std::uint8_t> version{0};
    std::atomic<std::uint8_t> extended{0};

    std::atomic<std::uint8_t> requested[keyer_register_count] = {};
    std::atomic<std::uint8_t> sent[keyer_register_count] = {};
    std::atomic<std::uint8_t> tune_requested{0}, tune_sent{0};
    std::atomic<std::uint8_t> pause_requested{0}, pause_sent{0};
    std::atomic<std::uint8_t> paddle_requested{0}, paddle_sent{0};

    // One-shot requests: raised by an operation, lowered by the writer as it acts.
    std::atomic<std::uint8_t> clear_pending{0};
    std::atomic<std::uint8_t> load_pending{0};
    std::atomic<std::uint8_t> pot_request_pending{0};
    std::atomic<std::uint8_t> backspace_pending{0};
    std::atomic<std::uint8_t> legacy_pending{0};
    std::atomic<std::uint8_t> extended_pending{0};
    std::atomic<std::uint8_t> host_close_pending{0};
    std::atomic<std::uint8_t> break_in_pending{0};  // raised by the reader
    // Raised by the reader when a status byte shows a break-in that the one before did
    // not: the keyer has just thrown its queue away.
    std::atomic<std::uint8_t> break_in_began{0};
    // Releases asked for (keyer_release) and put on the line by the writer: one is
    // pending while the two differ.
    std::atomic<std::uint32_t> releases_asked{0};
    std::atomic<std::uint32_t> releases_written{0};
    // The last release's writes failed (the port was gone): it reached no keyer, and is
    // asked again when the port works again.
    std::atomic<std::uint8_t> release_unwritten{0};
    // The last clear's 0A 18 00 did not reach the keyer: every request pass writes it
    // again until it does (a release, which clears too, takes its place).
    std::atomic<std::uint8_t> clear_unwritten{0};
    // The last load-defaults frame did not reach the keyer: every request pass writes it
    // again (from the `sent` block as it is then) until one does. What a link put in force
    // (a Converse station's muted pins, a ControlPoint's block) must not be lost with the
    // port.
    std::atomic<std::uint8_t> load_unwritten{0};
    // The newest item in the keyer's own queue may be the PTT-off of a clear or a release
    // (held there behind its operator's paddles): nothing drained since. Writer thread only.
    std::atomic<std::uint8_t> ptt_off_newest{0};
    // Items that went out to the keyer's queue after the last PTT-off (at most 255): each
    // backspace the keyer carries out takes one back, and once none is left the PTT-off is
    // its newest item again. Writer thread only.
    std::atomic<std::uint8_t> items_after_ptt_off{0};
    // A PTT-off went out among the keyer's own items and may not have acted yet (a message's,
    // behind the items before it; any, behind a pause or the operator's paddles): a break-in
    // throws it away with the rest. Writer thread only; a PTT-off written into an emptied
    // queue that the keyer does not hold ends it.
    std::atomic<std::uint8_t> ptt_off_queued{0};
    // A queued PTT-on (a message's [P], a peer's item) has reached the keyer and no PTT-off
    // has followed it: the transmitter is keyed though the keyer may report nothing.
    std::atomic<std::uint8_t> ptt_on{0};

    std::atomic<std::uint8_t> reader_running{0};
    std::atomic<std::uint8_t> last_status{0};  // low six bits of the last status byte

    SendRing ring;
    SendBacklog backlog;
    PaddleQueue paddles;
};

extern KeyerLink keyer_link;

// Everything the keyer link keeps, as at program start: nothing attached, nothing
// requested or sent, the queues empty. For a fresh start in the tests, while no keyer
// loop runs.
void keyer_state_reset();

// SendRing
void send_ring_empty();  // the backlog too
// The oldest whole item, into `bytes` (room for keyer_item_max); its length, or 0 when
// the ring is empty. Items waiting in the backlog move up as room frees.
int send_ring_take(std::uint8_t* bytes);
// Drop the newest whole item; false when nothing is queued. A PTT-off is never taken
// back: when it is the newest item, nothing is dropped (and true is returned).
bool send_ring_take_back();

// The paddle queue: a change put in (and asked for as the paddle register's value),
// emptied (a release, a clear), or every change waiting taken out, oldest first, into
// `out` (room for paddle_queue_size); returns how many.
void paddle_queue_put(std::uint8_t contacts);
void paddle_queue_empty();
std::size_t paddle_queue_take(std::uint8_t* out);

// The writer's two kinds of work. The request pass returns true once it has written
// host close, after which the loop ends.
bool keyer_request_pass();
void keyer_drain_step();
// Whether a drain step would send a byte now: bytes wait and the keyer holds none back.
bool keyer_drain_ready();

// The reader's sorting of one byte from the keyer into an event for route_keyer_event
// (kinds of keyer/keyer_events.h), and its handling of that byte.
struct KeyerEvent {
    int kind;
    std::uint8_t value;
};
KeyerEvent keyer_classify(std::uint8_t byte);
void keyer_take_byte(std::uint8_t byte);

// A port whose reads fail this many times in a row is reported upward
// (keyer_report_port(false)); a read that works again reports it back (true).
inline constexpr int keyer_port_faults_reported = 4;
// The reader's read works again after one or more failed: what the keyer may have
// missed meanwhile goes out again (a release, a clear, a keying switch's off). Only a
// port that was reported failing is reported back.
void keyer_port_works_again(bool was_reported);

// The thread bodies; each returns 0 when its loop ends.
int keyer_writer();
int keyer_reader();
