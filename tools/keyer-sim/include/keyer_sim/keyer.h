#pragma once
// The simulated Zentor keyer: a byte-in, byte-out state machine with its own
// clock. It knows nothing of ptys or pipes, so tests drive it directly:
// feed it what the host writes, advance its clock, take what it answers.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace keyer_sim {

// How the keyer misbehaves when a host attaches, for tests of the host's handshake.
enum class AttachFault {
    none,
    mute,           // answers nothing at all
    echo_mismatch,  // answers the echo test with a byte other than the one sent
    no_version,     // answers the echo test but not host open
};

// Status bits reported as 0xC0 | bits.
constexpr uint8_t STATUS_HOLD = 0x01;      // buffer above its high-water mark
constexpr uint8_t STATUS_BREAK_IN = 0x02;  // the operator took over with the paddles
constexpr uint8_t STATUS_BUSY = 0x04;      // keying
constexpr uint8_t STATUS_KEY_DOWN = 0x08;  // tune or buffered key; legacy command set only
constexpr uint8_t STATUS_WAIT = 0x10;      // a buffered wait is running (or wait was forced)

// Pushbutton reports (extended keyers): 0xC8 with bits 0, 1, 2, 4 for buttons 1..4.
constexpr uint8_t PUSHBUTTON_REPORT = 0xC8;
uint8_t pushbutton_bit(int button);  // 1..4 -> 0x01, 0x02, 0x04, 0x10; else 0

// Pin configuration bits: which outputs the keyer drives.
constexpr uint8_t PIN_PTT = 0x01;
constexpr uint8_t PIN_TONE = 0x02;
constexpr uint8_t PIN_PORT1 = 0x04;
constexpr uint8_t PIN_PORT2 = 0x08;
constexpr uint8_t PIN_HANG = 0x30;  // PTT hang after paddle keying while the tail is 0

// Mode register bits the keyer acts on.
constexpr uint8_t MODE_SERIAL_ECHO = 0x04;
constexpr uint8_t MODE_PADDLE_ECHO = 0x40;

// The 15-byte parameter block, in the order of the load-defaults frame.
// Initial values are those a keyer has before any host loaded it.
struct KeyerParams {
    uint8_t mode_register = 0;
    uint8_t speed_wpm = 16;  // 0: the speed follows the pot
    uint8_t sidetone = 5;
    uint8_t weight = 50;
    uint8_t lead_in = 0;
    uint8_t tail = 0;
    uint8_t min_wpm = 5;
    uint8_t wpm_range = 20;
    uint8_t first_extension = 0;
    uint8_t key_comp = 0;
    uint8_t farnsworth_wpm = 0;
    uint8_t paddle_switchpoint = 50;
    uint8_t dit_dah_ratio = 50;
    uint8_t pin_config = 6;
    uint8_t spare = 0;
};

struct KeyerConfig {
    uint8_t version = 23;
    AttachFault fault = AttachFault::none;
    bool fast = false;              // key queued text at once instead of in real time
    std::size_t buffer_capacity = 96;  // bytes; further bytes are dropped and counted
    std::size_t high_water = 64;    // hold is raised when the buffer holds more than this
    std::size_t low_water = 32;     // and dropped again at or below this
};

// One entry of the send buffer: a text character, or a buffered command with
// its argument. `size` is the number of host bytes it took (1 or 2).
struct QueuedItem {
    uint8_t code = 0;
    uint8_t arg = 0;
    uint8_t size = 1;
};

// Counters of what the host did, for tests that check the host's behaviour.
struct HostTally {
    int attach_bytes = 0;    // 0x13 wake-up bytes
    int echo_tests = 0;
    int host_opens = 0;
    int host_closes = 0;
    int defaults_loads = 0;  // complete load-defaults frames
    int frame_ends = 0;      // 0x15 bytes (the last byte of a load-defaults frame)
    int pot_requests = 0;
    int backspaces = 0;
    int clears = 0;
    int unknown_admin = 0;   // 0x00 followed by a byte the keyer does not know
    int dropped = 0;         // bytes lost because the buffer was full
};

struct Keyer {
    KeyerConfig config;
    KeyerParams params;
    HostTally tally;

    // Held settings that are not in the parameter block.
    bool host_open = false;
    bool extended = false;  // extended command set selected (0x00 0x0B)
    bool paused = false;
    bool tune = false;
    bool ptt = false;          // buffered PTT command
    uint8_t peer_paddle = 0;   // last 0x14 argument
    uint8_t buffered_wpm = 0;  // buffered speed change; 0 when cancelled
    uint8_t hang_value = 0;    // last 0x1D argument (no known effect)
    int merges = 0;

    // Operator side.
    uint8_t pot = 11;
    uint8_t buttons = 0;  // held pushbuttons as report bits
    bool break_in = false;
    unsigned break_ins = 0;  // break-ins begun; each threw the queue away
    bool wait_forced = false;
    bool hold_forced = false;

    // Host byte parser: the command collected so far.
    std::vector<uint8_t> partial;

    // Send buffer and keying engine.
    std::deque<QueuedItem> buffer;
    std::size_t buffered_bytes = 0;
    bool holding = false;
    int64_t now_us = 0;
    bool item_active = false;  // `current` is being keyed until `current_end_us`
    QueuedItem current;
    int64_t current_start_us = 0;  // its first element begins here (after a lead-in)
    int64_t current_dot_us = 0;    // its dot length, fixed as it began
    int64_t current_end_us = 0;
    bool merge_next = false;

    // The peer's paddle state (0x14) keys elements as the keyer's own paddles would: a
    // dit on the left contact, a dah on the right, alternating while both are closed. An
    // element once begun is keyed whole, and its gap follows it.
    bool paddle_keying = false;
    bool paddle_last_dah = false;
    int64_t paddle_down_us = 0;  // the element's key-down (after a lead-in)
    int64_t paddle_up_us = 0;    // its key-up
    int64_t paddle_next_us = 0;  // the end of the gap after it
    // PTT keying: PTT comes on a lead-in before the first element of a run and stays on
    // for the tail after the last (with tail 0, the paddle hang after paddle keying).
    int64_t ptt_tail_until_us = 0;

    uint8_t reported_status = 0;  // bits of the last status byte sent

    std::vector<uint8_t> received;  // every byte from the host, in order
    std::vector<uint8_t> sent;      // every byte to the host, in order
    std::vector<uint8_t> outbox;    // bytes to the host not yet taken
};

Keyer keyer_make(const KeyerConfig& config);

// Host side: bytes as the host wrote them. Replies land in the outbox.
void keyer_receive(Keyer& k, uint8_t byte);
void keyer_receive(Keyer& k, const std::vector<uint8_t>& bytes);

// The host dropped the line (closed the port): a half-received command is forgotten.
void keyer_line_reset(Keyer& k);

// Clock. Time only moves forward; keying, echoes and status changes happen as it passes.
void keyer_advance_to(Keyer& k, int64_t now_us);
void keyer_advance(Keyer& k, int64_t delta_us);
// When the keyer next has something to do on its own (absolute time), if anything.
std::optional<int64_t> keyer_next_event_us(const Keyer& k);

// Bytes for the host since the last call.
std::vector<uint8_t> keyer_take_output(Keyer& k);

// Operator and test injections.
void keyer_set_paddles(Keyer& k, bool left, bool right);  // sends 0xDC | contacts
bool keyer_move_pot(Keyer& k, int position);              // 0..63; sends 0x80 | position
bool keyer_press_button(Keyer& k, int button);             // 1..4; sends 0xC8 | held buttons
void keyer_release_buttons(Keyer& k);                      // sends 0xC8
void keyer_set_break_in(Keyer& k, bool on);
void keyer_set_wait(Keyer& k, bool on);
void keyer_set_hold(Keyer& k, bool on);
void keyer_send_raw(Keyer& k, const std::vector<uint8_t>& bytes);
// The operator keys text on the paddles: break-in for the duration, the
// letters echoed while paddle echo is on.
void keyer_paddle_send(Keyer& k, const std::string& text);

// The outputs, as a transmitter on them sees them at the keyer's clock. The key is down
// for tune, a buffered key-down, an element of text and an element of the peer's paddles;
// Port1 and Port2 follow it when the pins drive them. PTT (when its pin is on) is on for
// a buffered PTT-on, and from a run's lead-in to its tail.
bool keyer_key_down(const Keyer& k);
bool keyer_key_output(const Keyer& k);
bool keyer_ptt_output(const Keyer& k);

uint8_t keyer_status_bits(const Keyer& k);
int keyer_effective_wpm(const Keyer& k);
// One line of key=value pairs: every setting the keyer holds.
std::string keyer_describe(const Keyer& k);

}  // namespace keyer_sim
