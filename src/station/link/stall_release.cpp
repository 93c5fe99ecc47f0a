#include "station/link/stall_release.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/peer_link.h"
#include "peer/stall_release.h"
#include "station/console_display.h"
#include "station/link/keying_packets.h"
#include "station/view.h"
#include "station/station_role.h"
#include "station/station_state.h"

#include <cstdio>

namespace {

StallState& stall() { return station.stall; }

bool is_char(std::uint8_t code) { return code == PEER_KEY_CHAR || code == PEER_TYPED_CHAR; }

// What keys the RemoteSide's keyer, of what a ControlPoint sends (Pause too: its end lets
// the queue go).
bool keys(const std::uint8_t* packet) { return packet_keys(packet) || packet[1] == PEER_PAUSE; }

}  // namespace

bool stall_release_agreed() { return (station.link_pace.agreed & extension_stall_release_flag) != 0; }

void stall_release_starts() { stall() = StallState{}; }

void stall_release_begin(bool keying, std::uint32_t queued) {
    StallState& s = stall();
    s.number = static_cast<std::uint8_t>(s.number == 255 ? 1 : s.number + 1);
    s.holding = true;
    StallRelease release;
    release.number = s.number;
    release.keying = keying;
    release.chars_received = s.chars_received;
    release.chars_queued = queued;
    std::uint8_t payload[peer_payload_size];
    stall_release_payload(release, payload);
    peer_send(PEER_EXTENSION, extension_stall_release, 0, payload);
}

bool stall_release_holds(const std::uint8_t* packet) {
    if (!station_is_remote_side()) return false;
    StallState& s = stall();
    if (is_char(packet[1])) ++s.chars_received;
    if (!s.holding || !keys(packet)) return false;
    if (is_char(packet[1])) ++s.chars_dropped;
    return true;
}

void stall_release_received(const std::uint8_t* packet) {
    if (station_is_remote_side() || !stall_release_agreed()) return;
    const StallRelease release = stall_release_read(packet);
    // The remote let go: so does what this window shows, and a message playing stops
    // (the rest of it would be keyed out of its context).
    const bool shown_keying = station.tune_on != 0 || station.pause_on != 0 || message_state.playing != 0;
    message_stop();
    if (station.tune_on != 0) {
        show_tune(false);
        keyer_set_tune(0);
    }
    if (station.pause_on != 0) show_pause(false);
    show_remote_paddle("  ");
    station.relay.paddle_sent = 0;

    std::uint8_t payload[peer_payload_size];
    release_heard_payload(release.number, payload);
    std::uint32_t sent = 0;
    peer_send_telling_chars(PEER_EXTENSION, extension_release_heard, payload, release_heard_chars_at, &sent);
    // The counts wrap alike on both stations: their difference is what was held back.
    const std::uint32_t unkeyed = release.chars_queued + (sent - release.chars_received);
    if (!release.keying && !shown_keying && unkeyed == 0) return;
    char text[160];
    if (unkeyed == 0)
        std::snprintf(text, sizeof text, "\r\nLink stalled: the remote released the key");
    else
        std::snprintf(text, sizeof text, "\r\nLink stalled: the remote released the key; %lu characters not keyed",
                      static_cast<unsigned long>(unkeyed));
    log_append(text);
}

void release_heard_received(const std::uint8_t* packet) {
    StallState& s = stall();
    if (!station_is_remote_side() || !s.holding) return;
    // An answer to an earlier release: the later one is not heard yet.
    if (release_heard_read(packet).number != s.number) return;
    s.holding = false;
    char text[96];
    std::snprintf(text, sizeof text, "\r\nLink back: keying again (%lu characters held back)",
                  static_cast<unsigned long>(s.chars_dropped));
    s.chars_dropped = 0;
    log_append(text);
}
