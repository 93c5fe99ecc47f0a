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
};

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
};

struct Rig {
    bool threaded = false;
    RigFault fault = RigFault::none;  // kept over rig_start: the test sets it and puts it back
    keyer_sim::Keyer keyer;  // under the rig's keyer lock
    KeyUpWatch watch;        // under the rig's watch lock

    std::atomic<bool> port_gone{false};   // writes fail and reach nothing; reads fault
    std::atomic<bool> keyer_mute{false};  // what the keyer sends is lost on the way
    std::atomic<bool> opening{false};     // inside Open: the keyer's answers go to the handshake
    bool writer_running = false;          // stepped: the writer loop runs (attach to host close)
    bool ended = false;                   // Exit ran: the program is gone
    bool exit_unkeepable = false;         // the port was gone at Exit: its release reached nothing
    bool finished = false;                // threaded: rig_finish has ended the run
    WriterPhase phase = WriterPhase::none;
    std::vector<std::vector<std::uint8_t>> pass_writes;  // the writes of the running request pass
    std::deque<std::uint8_t> line_from_keyer;           // stepped: bytes on the line for the reader
    std::deque<std::uint8_t> peer_stream;               // bytes the peer sent that no read took yet
    unsigned next_client = 0;                            // the next socket a Server accepts
    // The link as Open made it (Setup may change the mode in the settings afterwards):
    // accept notices come only to a listening socket, connect notices to a connecting one.
    bool link_listens = false, link_connects = false;
    // The role, too, is the one Open found, from Open to Close.
    bool link_held = false;
    std::uint32_t link_role = 0;
    // A Converse link with the keyer attached: the writer has turned since it came up
    // (its outputs must be muted now), or the port was gone meanwhile (nothing judged).
    bool converse_turned = false, converse_port_lost = false;
    int reader_faults = 0;  // stepped: the reader's failed reads in a row
    bool peer_speaks = false;  // the event being applied hands the station what the peer sent

    // The RemoteSide's silence as the rig counts it: ticks since the last whole packet.
    int silent_ticks = 0;
    bool fell_silent = false;  // this event's tick let go of the key for a silent link, ending it
    std::size_t stream_held = 0;       // bytes of a packet the station has read so far
    std::uint8_t packet_head[2] = {};  // its magic and code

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
