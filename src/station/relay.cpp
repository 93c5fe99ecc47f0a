// The relay rules: where a keyer event, a received packet and the keyer settings go,
// by whether a peer is connected and by the station's role.
#include "station/relay.h"

#include "station/console_display.h"
#include "station/station_state.h"
#include "station/station_role.h"
#include "station/view.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_items.h"
#include "keyer/keyer_protocol.h"
#include "messages/message_sender.h"
#include "peer/packet.h"
#include "peer/peer_link.h"
#include "station/key_release.h"
#include "station/link/link_keyer.h"
#include "station/keying_door.h"
#include "station/link/timed_paddle.h"
#include "station/tx_record.h"
#include "settings/settings_record.h"

#include <cstdio>
#include <cstring>

namespace {

// The block the keyer was last loaded with: the peer's for this link, or the stored one.
KeyerDefaults& keyer_block_in_use() {
    RelayState& relay = station.relay;
    return relay.link_block_held ? relay.link_block : settings.keyer_defaults;
}

// A block or a speed from the peer: for the link only, or into the stored settings.
KeyerDefaults& block_the_peer_changes() {
    if (station.peer_loads_last_for_link && !station.relay.link_block_held) {
        station.relay.link_block = settings.keyer_defaults;
        station.relay.link_block_held = true;
    }
    return keyer_block_in_use();
}

void queue_item(const std::uint8_t* bytes, int n) {
    const int queued = keying_door(Asker::peer, KeyingAsked::peer_item, bytes, n);
    if (queued != keyer_backlog_full || station.relay.backlog_overflow_told) return;
    station.relay.backlog_overflow_told = true;
    log_append("\r\nKeyer backlog full: text from the peer dropped");
}

// Typed and keyed bytes from the peer are each put together into whole items of their own
// (station.relay), so that a typed key arriving between a message's command and its
// argument can never become the argument. Only characters and whole buffered commands are
// queued; an immediate command or any other control code from the peer is dropped.
void queue_from_peer(PeerItem& item, std::uint8_t byte) {
    if (item.have == 1) {
        item.bytes[1] = byte;  // an argument may be any byte
        item.have = 0;
        queue_item(item.bytes, 2);
        return;
    }
    const int length = keyer_item_length(byte);
    if (length == 0) return;
    item.bytes[0] = byte;
    if (length == 2)
        item.have = 1;
    else
        queue_item(item.bytes, 1);
}

void append_char(Shown pane, std::uint8_t value) {
    const char text[2] = {static_cast<char>(value), 0};
    view_append(pane, text);
}

void show_busy(std::uint8_t status) { view_show(Shown::busy, (status & status_busy) ? "Busy" : " "); }

// Break-in, busy and wait as the console shows them. Break-in stops a playing message;
// the wait text written last decides what the shared indicator shows.
void show_status(std::uint8_t status) {
    if (status & status_break_in) {
        message_stop();
        view_show(Shown::break_in, "BrkIn");
    } else {
        view_show(Shown::break_in, " ");
    }
    show_busy(status);
    view_show(Shown::break_in, (status & status_wait) ? "Wait" : " ");
}

// A keyer pushbutton report: bits 0, 1, 2 and 4 are buttons 1 to 4, which start
// messages 1 to 4; no bit means every button is up again.
void button_report(std::uint8_t status) {
    static constexpr std::uint8_t button_bits[] = {status_button_1, status_button_2, status_button_3, status_button_4};
    for (int n = 1; n <= 4; ++n) {
        if (status & button_bits[n - 1]) {
            mark_message_button(n, "X");
            if (message_state.playing == 0) message_start(n);
            return;
        }
    }
    mark_message_button(1, "M1");
    mark_message_button(2, "M2");
    mark_message_button(3, "M3");
    mark_message_button(4, "M4");
}

}  // namespace

void relay_status(std::uint8_t status) {
    // A pushbutton report is not the keyer's status: the peer would read button 1 as
    // hold and button 2 as break-in.
    const bool button = keyer_pushbutton_report(status);
    if (!button) station.keyer_status_byte = status;
    if (!button) tx_record_keyer_status(status);

    if (button) {
        if (!link_connected() || station_role() == net_role_control_point) button_report(status);
    } else if (link_connected() && station_role() != net_role_control_point) {
        peer_send(PEER_STATUS, status, 0, nullptr);
        show_busy(status);
    } else if (link_connected()) {
        show_busy(status);
    } else {
        show_status(status);
    }
}

void relay_speed_pot(std::uint8_t wpm) {
    station.pot_speed = wpm;
    station.pot_speed_from_keyer = 1;
    if (station.pot_lock == 0) return;
    if (link_connected() && station_role() == net_role_remote_side) return;  // the remote's pot sets no speed
    if (link_connected() && station_role() == net_role_control_point) peer_send(PEER_SPEED, wpm, 0, nullptr);
    show_speed(wpm);
    keyer_set_speed(wpm);
}

void relay_echo(std::uint8_t byte) {
    if (!link_connected()) {
        append_char(Shown::echo, byte);
    } else if (station_role() == net_role_control_point) {
        peer_send(PEER_KEY_CHAR, byte, 0, nullptr);
    } else if (station_role() == net_role_remote_side) {
        append_char(Shown::echo, byte);
        peer_send(PEER_ECHO_CHAR, byte, 0, nullptr);
    } else if (station.keyer_status_byte & status_break_in) {
        // Converse: letters keyed on the paddles go to the other station's keyer.
        peer_send(PEER_KEY_CHAR, byte, 0, nullptr);
        append_char(Shown::log, byte);
    } else {
        append_char(Shown::echo, byte);
    }
}

namespace {

void send_paddle(std::uint8_t code) {
    if (!timed_paddle_send(code)) peer_send(PEER_PADDLE, code, 0, nullptr);
}

}  // namespace

void relay_paddle(std::uint8_t contacts) {
    if (!link_connected()) return;
    const bool left = (contacts & paddle_left) != 0;
    const bool right = (contacts & paddle_right) != 0;
    const char indicator[3] = {left ? 'L' : ' ', right ? 'R' : ' ', 0};
    const std::uint8_t code = right ? 1 : left ? 2 : 0;
    // With Letter Paddle the contacts stay here, but one the peer still holds closed
    // from before the switch is opened there.
    const bool letters = (net_flags_now() & net_letter_paddle) != 0;
    if (letters && (code != 0 || station.relay.paddle_sent == 0)) return;
    station.relay.paddle_sent = code;
    send_paddle(code);
    show_remote_paddle(indicator);
}

void relay_paddle_let_go() {
    if (station.relay.paddle_sent.exchange(0) == 0 || !link_connected()) return;
    send_paddle(0);
    show_remote_paddle("  ");
}

void relay_packet(const std::uint8_t* packet) {
    const std::uint8_t value = packet[2];
    const std::uint32_t role = station_role();
    switch (packet[1]) {
    case PEER_HELLO:
        if (net_mode(peer_link_flags()) == net_mode_server)
            peer_send(PEER_VERSION, station.keyer_online != 0 ? keyer_link.version.load() : 255, 0, nullptr);
        else
            log_append("\r\nprocessIPpacket: client/server mismatch");
        break;
    case PEER_KEY_CHAR:
        if (role != net_role_control_point) queue_from_peer(station.relay.keyed_item, value);
        break;
    case PEER_TYPED_CHAR:
        if (role == net_role_remote_side) queue_from_peer(station.relay.typed_item, value);
        else if (role == net_role_converse) append_char(Shown::echo, value);
        break;
    case PEER_LOAD_DEFAULTS:
        // Only a ControlPoint loads its peer's keyer, and only a RemoteSide takes the
        // block: a ControlPoint or a Converse station keeps its own settings and pins
        // (a Converse keyer stays muted while linked).
        if (role != net_role_remote_side) break;
        {
            KeyerDefaults block;
            std::memcpy(&block, packet + peer_payload_offset, peer_payload_size);
            // Speed 0 is no speed (a ControlPoint in pot lock): the keyer keeps its own.
            if (block.speed_wpm == 0) block.speed_wpm = keyer_block_in_use().speed_wpm;
            // The peer's block replaces the stored one in memory, and a later save keeps
            // it; where the peer's settings last for the link only, the link keeps it.
            KeyerDefaults& changed = block_the_peer_changes();
            changed = block;
            keyer_load_defaults(changed);
        }
        break;
    case PEER_SPEED:
        // 0 is no speed (stored, it would bring the next start up in pot lock).
        if (value == 0) break;
        block_the_peer_changes().speed_wpm = value;
        station.pot_speed = value;
        station.pot_speed_from_keyer = 0;
        show_speed(value);
        keyer_set_speed(value);
        break;
    case PEER_PING: peer_send(PEER_PONG, value, 0, nullptr); break;
    case PEER_CLEAR:
        relay_items_reset();
        station_clear_key();
        break;
    case PEER_PAUSE: keyer_set_pause(value); break;
    case PEER_TUNE:
        // Keying belongs to the ControlPoint's operator: its peer returns echo and status.
        if (role == net_role_control_point) break;
        if (value != 0)
            keying_door(Asker::peer, KeyingAsked::tune_on, nullptr, 0);
        else
            station_tune_off();
        break;
    case PEER_BACKSPACE: keyer_backspace(); break;
    case PEER_VERSION: {
        char text[32];
        std::snprintf(text, sizeof text, "Remote ZT Ver:%u", static_cast<unsigned>(value));
        show_remote_version(text);
        break;
    }
    case PEER_ECHO_CHAR:
        if (role != net_role_remote_side) append_char(Shown::echo, value);
        break;
    case PEER_STATUS:
        station.peer_busy = value & status_hold;
        show_status(value);
        break;
    case PEER_PADDLE:
        if (role == net_role_control_point) break;
        keying_door(Asker::peer, KeyingAsked::paddle, &value, 1);
        break;
    case PEER_PONG: view_show(Shown::heartbeat, (value % 2 == 0) ? "+" : " "); break;
    default: break;
    }
}

void relay_items_reset() {
    station.relay.typed_item.have = 0;
    station.relay.keyed_item.have = 0;
    station.relay.backlog_overflow_told = false;
}

KeyerDefaults keyer_block_in_force() {
    if (!link_connected()) return settings.keyer_defaults;
    switch (station_role()) {
    case net_role_remote_side: return keyer_block_in_use();
    case net_role_converse: return converse_muted(settings.keyer_defaults);
    default: return settings.keyer_defaults;
    }
}
