// A sequence of events at one station, as the fuzz target and the replay test read it
// from bytes: four bytes that shape the station, then events, each an opcode byte and the
// parameter bytes that opcode takes. An event's length depends only on its own bytes, so
// a sequence is cut into events before it runs, and events can be dropped from it (to
// find a shortest failing sequence) without changing what the others mean. Bytes missing
// at the end of the input read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace station_sequence {

enum class Op : std::uint8_t {
    // The operator at the console.
    type_key,       // p0: the character code, any byte
    backspace,
    enter,
    tune,
    pause,
    clear,
    wpm_enter,      // p0: the number typed into the WPM edit (200 up: not a number)
    speed_arrow,    // p0 % 3: up, down, end of scroll
    message_click,  // p0 % 6 + 1: the M button
    message_edit,   // p0 % 6 + 1: the message; p1 % 24: text length; then the text
    open_close,     // p0: how the keyer answers the handshake, whether the port opens
    exit,
    setup_done,     // p0..p3: what the operator changed in the setup dialog
    setup_cancel,
    // The keyer and the operator at its paddles and knobs.
    paddles,         // p0 & 3: left (2) and right (1) contacts
    pot,             // p0 % 64: the speed pot's position
    pushbutton,      // p0 % 4 + 1
    pushbuttons_up,
    break_in,        // p0 & 1: the paddles take over / let go
    hold,            // p0 & 1: the keyer holds back queued bytes / takes them again
    wait,            // p0 & 1
    keyer_bytes,     // p0 % 4 + 1 bytes that follow, sent by the keyer as they are
    paddle_letters,  // p0 % 4 + 1 letters that follow, keyed on the paddles
    keyer_mute,      // p0 & 1: what the keyer sends is lost / arrives again
    port_gone,       // p0 & 1: the port vanishes (writes fail, reads fault) / is back
    // The link to the peer station.
    connect,         // p0 % 8 == 7: the connect or accept fails
    disconnect,      // p0 % 3: the peer closes, a read finds it closed, a read fails
    packet,          // p0: code (bit 7: held back for a later read), p1: value, p2: payload
    packet_bytes,    // p0 % 20 + 1 stream bytes that follow, held back for a later read
    arrive,          // p0: how many held-back bytes the next read takes (0: all)
    keepalive,       // p0 % 8 + 1 ticks of timer 1
    second_station,  // another station connects to a Server already linked
    send_trouble,    // p0 % 3: the next send is refused, torn, or sends work again
    // Time passing.
    writer,      // p0 % 16 + 1 turns of the writer loop
    reader,      // p0 % 16 + 1 bytes taken by the reader loop
    player,      // p0 % 32 + 1 steps of the message player
    keyer_clock, // the keyer's clock moves on (p0 % 16 picks how far)
    settle,      // writer, reader, player and keyer clock run until quiet, (p0 % 64 + 1) * 16 turns at most
    // The operator again: the wider editor and Setup events.
    message_text,  // p0 % 6 + 1: the message; p1 + 256 * (p2 & 1): text length (0 to 511); then the
                   // text, typed into the editor whole and saved
    setup_fields,  // p0 % 32: how many changes, p0 & 0x20: Cancel instead of Done; p1 & 15: the COM
                   // ports Setup's probe finds; then a field and a value byte per change (setup_changes.h)
    // The link between two Lonvar stations, and the virtual clock.
    extension,  // (p0 & 0x7F) % 5: announce (p1 & 3: quick release 1, timed paddle 2), beat (p1 & 1: keying),
                // paddle stamp (p1 % 3: contacts, made p2 ms ago), clock probe, link health;
                // p0 bit 7: held back for a later read
    time_ms,    // the clock moves on (p0 % 16 picks how far: around the link's limits)
    relink,     // lonvar-remote's loop: a link that no longer stands is opened again
    stop_signal,  // lonvar-remote: p0 % 4: SIGTERM, SIGINT, SIGHUP, SIGQUIT (release, then close)
    count
};

// The events that carry no parameter bytes: the event byte is all there is of them.
bool op_takes_no_params(Op op);

// How long a message_text event's text is, by its p1 and p2.
std::size_t message_text_length(std::uint8_t p1, std::uint8_t p2);

inline constexpr std::size_t shape_size = 4;

// One event: its opcode and its parameter bytes inside the input.
struct Event {
    Op op;
    const std::uint8_t* params;
    std::size_t size;
    std::uint8_t param(std::size_t i) const { return i < size ? params[i] : 0; }
};

struct Sequence {
    std::uint8_t shape[shape_size];
    std::vector<Event> events;
    // Where each event starts in the input (with its opcode byte) and how long it is.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

Sequence sequence_parse(const std::uint8_t* data, std::size_t size);

// The event in an operator's words, e.g. "operator types 0x0B (Ctrl+K)".
std::string event_text(const Event& event);
std::string shape_text(const std::uint8_t* shape);
// A text in quotes for a report: printable characters as they are, others as \xNN, a
// run of eight or more of one character as its count ("<250 x 0>"); ends at a 0 byte.
std::string quoted_text(const std::string& text);

// Shapes of the station (the first byte of a sequence).
inline constexpr std::uint8_t shape_converse = 0x00;
inline constexpr std::uint8_t shape_control_point = 0x01;
inline constexpr std::uint8_t shape_remote_side = 0x02;
inline constexpr std::uint8_t shape_client = 0x04;
inline constexpr std::uint8_t shape_server = 0x08;
inline constexpr std::uint8_t shape_keyer_off = 0x10;
inline constexpr std::uint8_t shape_letter_paddle = 0x20;
inline constexpr std::uint8_t shape_pot_lock = 0x40;
inline constexpr std::uint8_t shape_legacy_keyer = 0x80;

// Writes sequences by hand (the regression cases): the shape, then events in order.
struct SequenceWriter {
    std::vector<std::uint8_t> bytes;
    explicit SequenceWriter(std::uint8_t station, std::uint8_t messages_a = 0, std::uint8_t messages_b = 0,
                            std::uint8_t keyer = 0);
    SequenceWriter& add(Op op, std::initializer_list<std::uint8_t> params = {});
    SequenceWriter& add_text(Op op, std::uint8_t first, const std::string& text);  // message_edit and the like
    // Setup with changes of (field, value), ended by Done or Cancel.
    SequenceWriter& add_setup(std::uint8_t probe, std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> changes,
                              bool done = true);
    // A packet from the peer by its code and value (PEER_LOAD_DEFAULTS: `payload` picks
    // the block, 0 for the station's own), read at once or held back for a later read.
    SequenceWriter& peer(std::uint8_t code, std::uint8_t value = 0, std::uint8_t payload = 0, bool held = false);
    // Bytes the peer sends to be keyed (PEER_KEY_CHAR, PEER_TYPED_CHAR), one packet each:
    // letters, or a buffered command by name with its argument.
    SequenceWriter& peer_keys(std::uint8_t code, std::initializer_list<std::uint8_t> bytes);
    SequenceWriter& announce(std::uint32_t flags);  // extension_quick_release, extension_timed_paddle
    SequenceWriter& paddle_stamp(std::uint8_t contacts, std::uint8_t made_ms_ago = 0, bool held = false);
    SequenceWriter& wait_ms(unsigned ms);  // time_ms or keyer_clock with exactly this step
};

// The stored texts a shape can give M1 to M6 at the start (a config file's messages):
// tokens, bad tokens and raw control bytes among them.
inline constexpr int message_preset_count = 8;
extern const char* const message_presets[message_preset_count];

// The peer codes a packet event picks from (p0 % 17: 15 codes, then a packet with any code
// byte, then a packet whose first byte is not the magic byte).
inline constexpr int packet_code_choices = 17;
std::uint8_t packet_code_of(std::uint8_t selector, std::uint8_t any_code);
std::string packet_code_name(std::uint8_t code);

// How far the clock moves for keyer_clock's and time_ms's parameters, in milliseconds.
unsigned keyer_clock_ms(std::uint8_t p0);
unsigned time_ms_of(std::uint8_t p0);

// The kinds an extension event picks from (p0 % 5).
enum class ExtensionChoice : std::uint8_t { announce, beat, paddle_stamp, clock_probe, link_health, count };

// Shape byte 3: how the keyer answers, which front end runs the station, and the link key.
inline constexpr std::uint8_t shape_keyer_holds_early = 0x01;
inline constexpr std::uint8_t shape_lonvar_remote = 0x02;  // the headless RemoteSide (src/linux)
inline constexpr std::uint8_t shape_link_key = 0x04;       // the station holds a link key

// The peer a connect event plays at a keyed station (p0 >> 3 & 3).
enum class PeerKind : std::uint8_t { keyed, stranger, wrong_key, mute };
std::uint8_t connect_param(PeerKind kind, bool fails = false);

// The keyer's buffered commands by name, for regression cases (keyer/keyer_items.h).
inline constexpr std::uint8_t item_ptt = 0x18, item_key = 0x19, item_wait = 0x1A, item_merge = 0x1B,
                              item_speed = 0x1C, item_hang = 0x1D, item_cancel_speed = 0x1E;

}  // namespace station_sequence
