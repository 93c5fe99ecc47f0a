// The Zentor keyer's words, as the host speaks them: every byte the host writes to the
// keyer, every pattern it reads in the keyer's replies, the handshake, the load-defaults
// frame and the release. Nothing else in the host spells these bytes.
//
// Kept to plain `inline constexpr std::uint8_t name = 0x..;` lines, and byte sequences
// made of those names, so that the end-to-end harness reads the same words from this file.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Attach and detach: the admin commands, each behind the admin prefix ---------------
inline constexpr std::uint8_t cmd_reset = 0x13;           // written three times, singly, to begin attach
inline constexpr std::uint8_t cmd_admin = 0x00;           // admin prefix: the byte after it names the command
inline constexpr std::uint8_t admin_host_open = 0x02;     // host open: the keyer answers its version number
inline constexpr std::uint8_t admin_host_close = 0x03;    // host close: the keyer is let go of
inline constexpr std::uint8_t admin_echo_test = 0x04;     // echo test: the keyer answers the next byte back
inline constexpr std::uint8_t admin_legacy_set = 0x0A;    // legacy command set (below version 20; also at Close)
inline constexpr std::uint8_t admin_extended_set = 0x0B;  // extended command set (version 20 and above)
// The echo test's byte: any fixed byte the keyer hands back unchanged.
inline constexpr std::uint8_t keyer_echo_test_byte = 0x55;
inline constexpr int reset_writes = 3;

inline constexpr std::uint8_t echo_test_bytes[] = {cmd_admin, admin_echo_test, keyer_echo_test_byte};
inline constexpr std::uint8_t host_open_bytes[] = {cmd_admin, admin_host_open};
inline constexpr std::uint8_t host_close_bytes[] = {cmd_admin, admin_host_close};
inline constexpr std::uint8_t legacy_set_bytes[] = {cmd_admin, admin_legacy_set};
inline constexpr std::uint8_t extended_set_bytes[] = {cmd_admin, admin_extended_set};

// --- Immediate commands: the keyer acts on them at once, never queued among text ------
inline constexpr std::uint8_t cmd_sidetone = 0x01;         // sidetone, one byte
inline constexpr std::uint8_t cmd_speed = 0x02;            // speed in WPM, one byte
inline constexpr std::uint8_t cmd_weight = 0x03;           // weight, one byte
inline constexpr std::uint8_t cmd_lead_tail = 0x04;        // lead-in and tail, two bytes
inline constexpr std::uint8_t cmd_pot_range = 0x05;        // speed pot: minimum WPM, WPM range, then a zero
inline constexpr std::uint8_t cmd_pause = 0x06;            // pause off (0) or on (1)
inline constexpr std::uint8_t cmd_pot_request = 0x07;      // speed-pot request: answered by a speed-pot byte
inline constexpr std::uint8_t cmd_backspace = 0x08;        // the keyer takes back its newest queued item
inline constexpr std::uint8_t cmd_pin_config = 0x09;       // pin configuration, one byte
inline constexpr std::uint8_t cmd_clear = 0x0A;            // the keyer empties its queue
inline constexpr std::uint8_t cmd_tune = 0x0B;             // key down (tune) off (0) or on (1)
inline constexpr std::uint8_t cmd_farnsworth = 0x0D;       // Farnsworth WPM, one byte
inline constexpr std::uint8_t cmd_mode = 0x0E;             // mode register, one byte
inline constexpr std::uint8_t cmd_load_defaults = 0x0F;    // the whole settings block (the frame below)
inline constexpr std::uint8_t cmd_first_extension = 0x10;  // first extension, one byte
inline constexpr std::uint8_t cmd_key_comp = 0x11;         // key compensation, one byte
inline constexpr std::uint8_t cmd_switchpoint = 0x12;      // paddle switchpoint, one byte
inline constexpr std::uint8_t cmd_paddle = 0x14;           // paddle state from the peer: the contacts below
inline constexpr std::uint8_t cmd_ratio = 0x17;            // dit/dah ratio, one byte
// The paddle state with no contact closed (the contacts' bits are below, with the replies).
inline constexpr std::uint8_t paddle_released = 0x00;
// The value byte of tune, pause and the buffered PTT command.
inline constexpr std::uint8_t switch_off = 0x00;
inline constexpr std::uint8_t switch_on = 0x01;
// The pot range command's last byte.
inline constexpr std::uint8_t pot_range_end = 0x00;

// --- The load-defaults frame: one write of 18 bytes -----------------------------------
// cmd_load_defaults, the 15-byte settings block in the keyer's own register order, then
// a speed-pot request and its closing byte.
inline constexpr std::uint8_t load_defaults_end = 0x15;
inline constexpr std::size_t load_frame_block_at = 1;
inline constexpr std::size_t load_frame_block_length = 15;
inline constexpr std::size_t load_frame_tail_at = load_frame_block_at + load_frame_block_length;
inline constexpr std::size_t load_frame_length = load_frame_tail_at + 2;
inline constexpr std::uint8_t load_frame_tail[] = {cmd_pot_request, load_defaults_end};

// --- Buffered commands: queued among text, keyed in turn ------------------------------
inline constexpr std::uint8_t buf_ptt = 0x18;          // PTT off (0) or on (any other value)
inline constexpr std::uint8_t buf_key = 0x19;          // key the PTT and key outputs, one argument byte
inline constexpr std::uint8_t buf_wait = 0x1A;         // wait, one argument byte
inline constexpr std::uint8_t buf_merge = 0x1B;        // merge the next two letters, no argument
inline constexpr std::uint8_t buf_speed = 0x1C;        // buffered speed in WPM, one argument byte
inline constexpr std::uint8_t buf_hang = 0x1D;         // one argument byte
inline constexpr std::uint8_t buf_cancel_speed = 0x1E; // back to the speed before a buffered speed
// Text characters: this byte and above are keyed as text.
inline constexpr std::uint8_t first_text_byte = 0x20;

inline constexpr std::uint8_t ptt_off_bytes[] = {buf_ptt, switch_off};
inline constexpr std::uint8_t ptt_on_bytes[] = {buf_ptt, switch_on};

// --- The release: what lets go of the key, in this order ------------------------------
// Tune off, pause off, paddle state released, clear, PTT off. The PTT-off follows the
// clear so that the keyer, its queue empty, acts on it at once.
inline constexpr std::uint8_t tune_off_bytes[] = {cmd_tune, switch_off};
inline constexpr std::uint8_t pause_off_bytes[] = {cmd_pause, switch_off};
inline constexpr std::uint8_t paddle_off_bytes[] = {cmd_paddle, paddle_released};
inline constexpr std::uint8_t clear_bytes[] = {cmd_clear};
inline constexpr std::uint8_t release_sequence[] = {cmd_tune,        switch_off, cmd_pause, switch_off, cmd_paddle,
                                                    paddle_released, cmd_clear,  buf_ptt,   switch_off};
// A clear and its PTT-off, in one write so that the two never part.
inline constexpr std::uint8_t clear_ptt_off_bytes[] = {cmd_clear, buf_ptt, switch_off};

// --- What the keyer sends: classified in this order ----------------------------------
// Paddle byte: bits 7, 6, 4, 3 and 2 all set; its low two bits are the contacts.
inline constexpr std::uint8_t paddle_pattern = 0xDC;
inline constexpr std::uint8_t paddle_contacts = 0x03;
inline constexpr std::uint8_t paddle_left = 0x02;   // left contact closed
inline constexpr std::uint8_t paddle_right = 0x01;  // right contact closed
// Status byte: bits 7 and 6 set (and not a paddle byte); its low six bits are status bits.
inline constexpr std::uint8_t status_pattern = 0xC0;
inline constexpr std::uint8_t status_bits = 0x3F;
// Speed-pot byte: bit 7 set (and not the above); the low seven bits count from the
// minimum WPM the keyer was last told.
inline constexpr std::uint8_t speed_pot_pattern = 0x80;
inline constexpr std::uint8_t speed_pot_position = 0x7F;
// Anything else (0x00 to 0x7F) is an echo byte: a character the keyer has keyed.

// The status bits, as the reader reports them and as PEER_STATUS carries them.
inline constexpr std::uint8_t status_hold = 0x01;      // it takes no further queued bytes for now
inline constexpr std::uint8_t status_break_in = 0x02;  // its operator is on the paddles
inline constexpr std::uint8_t status_busy = 0x04;      // it is sending
inline constexpr std::uint8_t status_key_down_or_button = 0x08;
inline constexpr std::uint8_t status_wait = 0x10;
// On an extended keyer, a status byte with bit 3 reports its pushbuttons 1 to 4.
inline constexpr std::uint8_t status_button_1 = 0x01;
inline constexpr std::uint8_t status_button_2 = 0x02;
inline constexpr std::uint8_t status_button_3 = 0x04;
inline constexpr std::uint8_t status_button_4 = 0x10;
