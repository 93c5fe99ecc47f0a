// The whole station driven event by event: the station code as the program runs it, its
// seams on the native fakes, and at the end of its serial line the keyer simulator's
// state machine with its own clock. Each event of a sequence is applied as the program
// would apply it.
//
// Stepped (the fuzz target, the replay test): everything runs on one thread, and the
// writer's loop, the reader's loop and the message player turn only as events of their
// own ("time passing"), so every interleaving is a sequence the rig can replay exactly.
// Threaded (the replay test under ThreadSanitizer): the writer and reader loops and every
// player run on threads of their own while the events come from the test's thread, as
// the window thread's would.
#pragma once

#include "keyer_sim/keyer.h"
#include "messages/message_sender.h"
#include "peer/link_auth.h"
#include "peer/net_socket.h"
#include "windows/rules/keyer_replug_rules.h"
#include "sequence/key_up_watch.h"
#include "sequence/sequence_events.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace station_sequence {

// What the writer is doing while it writes: the watch judges a write by it. A threaded
// writer's phase is not known.
enum class WriterPhase { none, request_pass, drain_step };

// How far sequences get: counts over every run of this process, for the notes on what
// the sequences reach.
struct RigReach {
    unsigned long runs = 0, events = 0;
    unsigned long connected = 0;       // events that ended with a peer connected
    unsigned long keyer_keyed = 0;     // events that ended with the keyer tuned, PTT on, paddle set or keying
    unsigned long releases = 0;        // duties of a release that landed on a working line
    unsigned long released_keyed = 0;  // of those, due while the keyer was keyed
    unsigned long link_ends = 0;       // Converse link ends that landed
    unsigned long message_items = 0;   // items a message player handed to the queue
    unsigned long peer_items = 0;      // items a peer's packets handed to the queue
    unsigned long finals = 0;          // threaded runs judged after their last Close or Exit
    unsigned long finals_keyed = 0;    // of those, with the keyer keyed just before
    // The wider station: its clock's timers, the reattach, the link key, the extensions.
    unsigned long pace_ticks = 0, keepalive_ticks = 0;
    unsigned long reattaches = 0, reattaches_linked = 0;  // keyer reattach tries (while linked)
    unsigned long keyed_links = 0;       // keyed links whose peer proved the key
    unsigned long strangers_refused = 0; // keyed connections ended unproved (a stranger, a wrong key, mute)
    unsigned long quick_agreed = 0;      // connections on which quick release was agreed
    unsigned long quick_releases = 0;    // silence releases due at the quick limit, keyed
    unsigned long stamps = 0;            // timed paddle changes delivered to a playing station
    unsigned long peer_clears = 0, relinks = 0, signals = 0;
    unsigned long message_texts_checked = 0;  // message items held against their text
};

// The counts one by one (to add them up, or take one tally from another), and in words.
inline constexpr int rig_reach_fields = 24;
unsigned long& rig_reach_field(RigReach& reach, int field);
RigReach rig_reach_since(const RigReach& now, const RigReach& before);
std::string rig_reach_text(const RigReach& reach);

// A fault put into the station on purpose, for the tests that prove the watch notices a
// broken rule; none in every other run. The rig makes it at the keyer's record, at the
// moment the station would have gone wrong.
enum class RigFault {
    none,
    release_forgotten,    // a link lost or silent (not Close, not Exit) lets go of nothing
    argument_lost,        // the queue takes a message's buffered command without its argument
    stop_while_queueing,  // a stop slips in between a message item's queue and its bytes to the peer
    tune_off_lost,        // the operator's Tune off or Clear leaves the keyer's tune on
    stored_block_loaded,  // a load puts the stored block (pins and all) into the keyer, whatever was asked
    hold_ignored,         // the writer and the console forget the keyer's hold bit after every event
    control_point_obeys,  // a ControlPoint tunes its keyer for the peer's PEER_TUNE
    // The wider watch's:
    reattach_loads_stored,  // a reattach loads the stored block, whatever the link put in force
    clear_keeps_contact,    // Clear and PEER_CLEAR leave the peer's paddle contact closed
    message_in_a_token,     // every message starts inside a [K token
    ptt_off_taken_back,     // a backspace reaches the keyer right behind each drained PTT-off
    silence_unheard,        // the RemoteSide believes its link lives at every tick
    refusal_releases,       // a keyed connection refused unproved lets go of the key
    put_back_lost,          // a PTT-off written first in its request pass (a break-in's) reaches no keyer
};

struct Rig {
    bool threaded = false;
    RigFault fault = RigFault::none;  // kept over rig_start: the test sets it and puts it back
    keyer_sim::Keyer keyer;  // under the rig's keyer lock
    KeyUpWatch watch;        // under the rig's watch lock

    std::atomic<bool> port_gone{false};   // writes fail and reach nothing; reads fault
    // The port went with its handle dead (a pulled USB adapter): the attachment's I/O
    // fails until a new open (the reattach), even once the device is back.
    bool handle_dead = false;
    int dead_handle_opens = 0;  // the port's opens when its handle died
    std::int64_t port_back_us = 0;  // when the port last came back
    std::atomic<bool> keyer_mute{false};  // what the keyer sends is lost on the way
    std::atomic<bool> opening{false};     // inside Open: the keyer's answers go to the handshake
    int opens_at_attach = 0;              // the port's opens before this attach opened it
    bool reattaching = false;             // inside the front end's reattach
    bool writer_running = false;          // stepped: the writer loop runs (attach to host close)
    bool ended = false;                   // Exit ran: the program is gone
    bool exit_unkeepable = false;         // the port was gone at Exit: its release reached nothing
    bool finished = false;                // threaded: rig_finish has ended the run
    WriterPhase phase = WriterPhase::none;
    std::vector<std::vector<std::uint8_t>> pass_writes;  // the writes of the running request pass
    std::deque<std::uint8_t> line_from_keyer;           // stepped: bytes on the line for the reader
    std::size_t raw_from = 0, raw_to = 0;  // where a raw-bytes event's bytes lie on it (line_front_taken)
    std::deque<std::uint8_t> peer_stream;               // bytes the peer sent that no read took yet
    unsigned next_client = 0;                            // the next socket a Server accepts
    // The link as Open made it (Setup may change the mode in the settings afterwards):
    // accept notices come only to a listening socket, connect notices to a connecting one.
    bool link_listens = false, link_connects = false;
    // The role, too, is the one Open found, from Open to Close.
    bool link_held = false;
    std::uint32_t link_role = 0;
    // A link that sets the keyer's pins (Converse: muted; lonvar-remote: the ControlPoint's)
    // with the keyer attached: the writer has turned since it came up, or since the port
    // last worked again (the pins must be the link's now).
    bool pins_turned = false;
    bool link_pins_set = false;  // lonvar-remote: the ControlPoint loaded a block on this link
    std::uint8_t link_pins = 0;
    int reader_faults = 0;  // stepped: the reader's failed reads in a row
    bool peer_speaks = false;  // the event being applied hands the station what the peer sent

    // The front end and the link key (shape byte 3).
    bool remote_front = false;  // lonvar-remote: no console, the reattach at every tick
    bool keyed_link = false;    // the station holds a link key
    KeyerReplug replug;         // the Windows program's reattach spacing

    // The virtual clock (the keyer's, in microseconds) and the station's timers on it:
    // the link's short tick while connected, the keep-alive every 2000 ms.
    std::int64_t next_pace_us = 0, next_keepalive_us = 0;

    // The RemoteSide's silence as the rig counts it: since the last whole packet read.
    std::int64_t heard_us = 0;
    bool silence_due = false;  // this connection's silence release is due (judged once)
    bool fell_silent = false;  // this event's tick let go of the key for a silent link, ending it
    std::size_t stream_held = 0;       // bytes of a packet the station has read so far
    std::uint8_t packet_shadow[20] = {};  // the packet they make
    // What the peer announced on this connection.
    bool quick_agreed = false, timed_agreed = false;

    // The peer as the rig plays it: at a keyed station its kind and its side of the
    // handshake; the frames it sent that no read took yet (keyed: the station reads
    // records); what it has read of the station's wire, and the contact it last relayed.
    PeerKind peer_kind = PeerKind::keyed;
    AuthSession peer_session;
    struct Frame {
        std::size_t left;
        bool has_packet, sealed;
        bool breaks;  // keyed: no record and no handshake (the station refuses the stream there)
        std::uint8_t packet[20];
    };
    std::deque<Frame> frames;
    bool peer_proved = false;  // the station opened on this connection's proof
    bool peer_took_effect = false;  // a record of the peer's reached the station on it
    bool stream_broken = false;     // keyed: bytes other than records went, the rest is refused
    std::size_t wire_read = 0;
    NetSocket fresh_socket = no_socket;  // the connection the rig's view of the link is of
    NetSocket pool_socket = no_socket;   // keyed Server: the peer's connection, taken into the handshake pool
    // The link as the rig last looked, and what the station held when the event began.
    bool link_was = false;
    std::uint32_t releases_before = 0;
    std::uint8_t tune_before = 0;
    std::uint8_t contact_relayed = 0;

    std::vector<std::string>* log = nullptr;  // readable steps, when describing a run
    RigReach reach;
    bool keyed_at_duty = false;  // the keyer was keyed when the running duty began
};

extern Rig rig;

// Put the station at rest in the shape's state, with the rig's hooks in place.
void rig_start(const std::uint8_t* shape, bool threaded = false);
// Apply one event. The watch has the first violation, if any.
void rig_apply(const Event& event);
// Threaded: end the run as the operator would (Close, or after Exit what is left of it),
// check that the keyer was let go, and stop every thread.
void rig_finish();
// Take the hooks out and leave the station at rest for whatever runs next.
void rig_stop();

// The first violation so far (read under the watch's lock); false while none.
bool rig_violation(std::string* invariant = nullptr, std::string* detail = nullptr);

std::string rig_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace station_sequence
