// The keyer link as the rest of the station sees it: attaching, detaching, the request
// operations and the send queue. Requests never touch the port; they store a wish and
// wake the writer. Every operation returns 0, or -9 when no keyer is attached.
#pragma once

#include "keyer/keyer_protocol.h"
#include "settings/settings_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr int keyer_not_attached = -9;

// Results of the handshake.
inline constexpr int attach_no_echo = -1;
inline constexpr int attach_echo_mismatch = -2;
inline constexpr int attach_no_version = -3;
inline constexpr int attach_no_threads = -11;

// Handshake and start of the loops: 0 with the version byte, or one of the codes above.
// The port (keyer/keyer_port.h) must be open.
int keyer_attach(std::uint8_t* version_out);

int keyer_detach();

// Requests
int keyer_load_defaults(const KeyerDefaults& block);
int keyer_set_speed(std::uint8_t wpm);
int keyer_set_tune(int on);
int keyer_set_pause(int on);
int keyer_send_paddle(std::uint8_t contacts);
int keyer_clear();  // the queue, a PTT a queued command switched on, the paddle state
int keyer_backspace();
int keyer_request_pot();
int keyer_select_legacy_mode();
int keyer_select_extended_mode();
int keyer_set_mode(std::uint8_t value);
int keyer_set_sidetone(std::uint8_t value);
int keyer_set_weight(std::uint8_t value);
int keyer_set_lead_tail(std::uint8_t lead_in, std::uint8_t tail);
int keyer_set_pot_range(std::uint8_t min_wpm, std::uint8_t wpm_range);
int keyer_set_first_extension(std::uint8_t value);
int keyer_set_key_comp(std::uint8_t value);
int keyer_set_farnsworth(std::uint8_t value);
int keyer_set_switchpoint(std::uint8_t value);
int keyer_set_ratio(std::uint8_t value);
int keyer_set_pin_config(std::uint8_t value);

// Lets go of the key, whatever the program believes the keyer holds: the queue and the
// backlog are emptied and the writer's next pass begins with tune off, pause off, paddle
// state 0, clear and PTT off, in that order, before any other command.
int keyer_release();
// True once the writer has put the last requested release on the line (or no keyer is
// attached).
bool keyer_release_written();
// With the port open and no keyer attached (its handshake went unanswered): the release's
// bytes, written once and blind. A keyer whose line back is broken still hears them, and
// still keys whatever an earlier attachment left on.
void keyer_write_release_unattached();

// The send queue (text and buffered commands for the keyer). It takes whole items only
// (keyer/keyer_items.h).
inline constexpr int keyer_queue_full = -1;      // no room for the item: refused whole
inline constexpr int keyer_not_an_item = -2;     // an immediate command or a broken item
inline constexpr int keyer_backlog_full = -3;    // the backlog too is full: dropped
int keyer_queue_char(std::uint8_t byte);  // a one-byte item; negative when refused
int keyer_queue_item(const std::uint8_t* bytes, int n);
// For what a peer sends to be keyed: an item that finds the queue full waits in a backlog
// (in order, behind what waits already) that feeds the queue as it drains. Negative when
// refused; keyer_backlog_full when even the backlog has no room.
int keyer_queue_waiting(const std::uint8_t* bytes, int n);
// Whether the keyer has anything to key now: tune or a paddle contact asked for, queued
// text or commands, or the keyer reporting that it sends. False while none is attached.
bool keyer_keying();
// Bytes queued and not yet handed to the keyer: the SendRing's and the backlog's.
std::size_t keyer_queued_bytes();
int keyer_ring_full();                    // 0 or 1, -9 while no keyer is attached
int keyer_last_status();                  // 0 to 63, -9 while no keyer is attached

// The keyer's status bits: the low six bits of a status byte, as the reader reports them
// and as PEER_STATUS carries them.
// (Their names are with the rest of the keyer's words: keyer/keyer_protocol.h.)

// On an extended keyer bit 3 marks a pushbutton report: its other bits name buttons
// (1 to 4 in bits 0, 1, 2 and 4), not hold or break-in, and nobody may read them so.
bool keyer_pushbutton_report(std::uint8_t status);
