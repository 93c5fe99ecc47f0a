// The station's program state: everything the station core remembers between one event
// and the next, in one record with one reset. The subsystems (keyer, peer, messages,
// settings) keep records of their own; the station's reset resets them too.
//
// One instance for the whole run. The window thread, the keyer reader and the message
// sender share the flags at the top without a lock, so each of them is an atomic word or
// byte written whole; the parts below say which thread owns them.
#pragma once

#include "keyer/keyer_items.h"
#include "settings/settings_record.h"
#include "station/link/auth_throttle.h"
#include "station/link/client_relink.h"
#include "station/link/datagram_path.h"
#include "station/link/link_operator.h"
#include "station/link/link_pace.h"
#include "station/link/playout.h"
#include "station/link/refusal_log.h"
#include "station/tx_record.h"

#include <atomic>
#include <cstdint>
#include <string>

// What the peer sends to be keyed arrives one byte per packet, and a buffered command's
// argument is the next byte of the same kind: each kind's bytes are put together here
// into whole items of their own.
struct PeerItem {
    std::uint8_t bytes[keyer_item_max] = {};
    int have = 0;  // 1 while a command waits for its argument
};

// The relay's memory of the link. Window thread only.
struct RelayState {
    PeerItem typed_item, keyed_item;
    bool backlog_overflow_told = false;
    // The peer keyed this station's keyer during the link (its letters, tune on, a paddle
    // contact): what it keyed is let go when the link ends, whatever the role is by then.
    bool peer_keyed = false;
    // Where the peer's keyer settings last for the link only: the block it loaded into the
    // keyer, while it holds there.
    KeyerDefaults link_block{};
    bool link_block_held = false;
    // The paddle contacts last sent to the peer (keyer reader thread; the link's start
    // clears them). A closed contact is let go even after Letter Paddle was switched on
    // meanwhile: the peer's keyer would go on keying it.
    std::atomic<std::uint8_t> paddle_sent{0};
};

// The RemoteSide's watch on a silent link. Window thread only.
struct SilenceWatch {
    std::uint64_t heard_ms = 0;  // when the last packet came
    bool released = false;       // the silence release has run on this connection
};

// The release on a stalled link (station/link/stall_release.h). Window thread only; a
// connection's start resets it.
struct StallState {
    std::uint8_t number = 0;          // RemoteSide: the releases told on this connection
    bool holding = false;             // RemoteSide: released, the ControlPoint not yet heard
    std::uint32_t chars_received = 0; // RemoteSide: characters received on the connection
    std::uint32_t chars_dropped = 0;  // RemoteSide: of them, held back since the release
    bool silent_shown = false;        // the status reads that the link is silent
};

// A keyed connection's handshake: when it started, and the peer's address. Window thread.
struct LinkHandshake {
    std::uint64_t started_ms = 0;
    std::uint32_t address = 0;
};

// Timed paddle contacts (station/link/timed_paddle.h).
struct TimedPaddleState {
    // Set by a front end before Open: whether this station, as a RemoteSide, offers to
    // play stamped contacts out, and with which delay (0: adapted to the link's jitter).
    bool playout_offered = false;
    std::int64_t fixed_delay_us = 0;
    // Both stations agreed to timed paddle on this connection; read by the keyer reader.
    std::atomic<bool> agreed{false};
    // Window thread only.
    Playout playout;
    bool playing = false;  // this station plays stamped changes out on this connection
    std::uint32_t rtt_us = 0;
    std::uint64_t probed_us = 0, reported_us = 0, shown_us = 0;
    std::int64_t shown_delay_us = 0;
    bool shown_once = false;
    bool window_shows = false;  // this station's window shows a health text
    std::uint64_t agreed_us = 0;  // when timed paddle was agreed: probes come quick at first
    // The newest probe answered (its time): an answer that comes again by the other path
    // measures nothing new.
    std::uint64_t answered_probe_us = 0;
    // Each change is taken once, from whichever path brings it first, in stamp order.
    std::uint64_t newest_stamp_us = 0;
    std::uint32_t first_by_datagram = 0, first_by_tcp = 0;
    // The ControlPoint: the playing station's word on the path that carries the contacts.
    bool peer_says_datagrams = false;
    // The keyer reader's stamps, kept rising so each names its change.
    std::atomic<std::uint64_t> last_stamp_us{0};
    std::atomic<bool> datagrams{false};  // the datagram path is agreed too
    DatagramPathState datagram_path;
};

struct StationState {
    // The link and keyer flags that every rule reads.
    std::atomic<std::uint32_t> peer_connected{0};  // a peer station is connected
    std::atomic<std::uint32_t> peer_pending{0};    // a Server listens or a Client's connect runs
    std::atomic<std::uint32_t> peer_busy{0};       // the peer's keyer reported a nearly full buffer
    std::atomic<std::uint32_t> keyer_online{0};    // Open attached the local keyer
    std::atomic<std::uint8_t> pause_on{0};         // Pause button reads "Go"
    std::atomic<std::uint8_t> tune_on{0};          // Tune button reads "Off" (key held down)
    std::atomic<std::uint32_t> pot_lock{0};        // speed follows the keyer's pot; WPM edit disabled
    std::atomic<std::uint8_t> ping_counter{0};     // value of the next keep-alive packet
    std::atomic<std::uint8_t> keyer_status_byte{0};  // the local keyer's last status bits
    char os_name[16] = {};                          // short name of the running Windows version

    // The last speed from the local speed pot or from the peer, and 1 while it is one that
    // the local keyer's pot reported since the keyer was last attached (0 before its first
    // report, and after the peer set the speed).
    std::atomic<std::uint8_t> pot_speed{0};
    std::atomic<std::uint8_t> pot_speed_from_keyer{0};
    // The reader's reads have kept failing (the keyer's device is gone, an unplugged USB
    // adapter) and have not worked again since.
    std::atomic<bool> keyer_port_failing{false};

    // Set where the station runs unattended (lonvar-remote): the keyer settings a peer
    // loads (PEER_LOAD_DEFAULTS, PEER_SPEED) last for its link only, and the stored
    // settings, which Close saves and the next start loads, stay the operator's.
    // Otherwise they replace the stored ones in memory.
    bool peer_loads_last_for_link = false;
    RelayState relay;

    // The link (window thread): its extensions and beats, the silence watch, the refusals
    // of a second station while one is linked and of stations that failed to prove the
    // link key (logged at a bounded rate, each address shut out for a while), the keyed
    // handshake under way, and the link key found at start-up.
    LinkPace link_pace;
    SilenceWatch silence;
    StallState stall;
    RefusalLog second_station_refusals;
    RefusalLog unauthenticated_refusals;
    AuthThrottle auth_throttle;
    LinkHandshake handshake;
    ClientRelink client_relink;
    // Set by link_key_setup: the link stays closed (link_open refuses), and why, naming
    // the file (never anything of the key).
    bool link_key_blocks_link = false;
    std::string link_key_problem;
    TimedPaddleState timed_paddle;
    // What keys the transmitter and why it ended (station/tx_record.h).
    TxRecordState tx;
    LinkOperators operators;  // lonvar-remote's operators, and who is linked

    // The message editor: the message it is opened for (1 to 6), set just before it
    // opens, and the stored text it works on.
    int editor_message_number = 1;
    char* editor_text = settings.messages[0];
};

extern StationState station;

// Program-wide state as at program start: the settings at their defaults, the station's
// record fresh (no keyer, no link, the relay's and the editor's state new), the keyer's,
// the peer link's, the player's and the setup ports' records reset. The native tests
// start every case from here. The config path is kept.
void station_state_reset();
