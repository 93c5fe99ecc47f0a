/*
 * Settles with the peer which link extensions are in use and sends the beats of quick release.
 * link_pace_starts clears station.link_pace, the peer's announce then sets the agreed flags, and
 * link_pace_beat sends nothing until they include quick release. Other extension kinds are handed
 * on to their own handlers.
 */
#include "station/link/link_pace.h"

#include "station/station_state.h"
#include "peer/link_extension.h"
#include "peer/link_refusal.h"
#include "peer/packet.h"
#include "peer/peer_auth.h"
#include "station/clock.h"
#include "station/link/link_operator.h"
#include "station/view.h"
#include "station/link/stall_release.h"
#include "station/station_keying.h"
#include "station/station_role.h"
#include "peer/stall_release.h"
#include "peer/tx_timeout_packet.h"
#include "station/link/tx_timeout_told.h"
#include "station/link/timed_paddle.h"

void link_pace_starts() {
    station.link_pace = LinkPace{};
    // The first interval counts from the connection's start, not from zero.
    station.link_pace.beat_ms = clock_ms();
    timed_paddle_starts();
    stall_release_starts();
}

void link_pace_announce() {
    std::uint8_t payload[peer_payload_size];
    // The keyed flag goes out in the announce only; the agreement below is worked out without it.
    const std::uint32_t keyed = peer_auth_keyed() ? extension_keyed : 0;
    extension_announce_payload({extension_version, link_extension_flags_offered() | keyed}, payload);
    peer_send(PEER_EXTENSION, extension_announce, 0, payload);
}

void link_extension_received(const std::uint8_t* packet) {
    switch (packet[2]) {
    case extension_announce: {
        ExtensionOffer theirs{};
        if (!extension_announce_read(packet, &theirs)) return;
        // A later announce replaces the agreed flags, while an unreadable one leaves them alone.
        station.link_pace.agreed = extension_agree({extension_version, link_extension_flags_offered()}, theirs);
        timed_paddle_agreed(station.link_pace.agreed);
        // Whoever watches the remote site learns how soon a dead link lets go of the key.
        if ((station.link_pace.agreed & extension_quick_release) != 0 && station_is_remote_side())
            log_append("\r\nLink: quick release agreed");
        break;
    }
    case extension_beat: station.link_pace.peer_keying = extension_beat_keying(packet); break;
    case extension_stall_release: stall_release_received(packet); break;
    case extension_release_heard: release_heard_received(packet); break;
    case extension_tx_timeout: tx_timeout_told_received(packet); break;
    case extension_link_refusal: link_operator_refusal_received(packet); break;
    default: timed_paddle_received(packet); break;  // it ignores a kind of a later version
    }
}

void link_pace_beat() {
    // Runs before the checks, so it needs neither a link nor quick release.
    timed_paddle_tick();
    if (!link_connected() || (station.link_pace.agreed & extension_quick_release) == 0) return;
    const bool keying = station_keying();
    const std::uint64_t now = clock_ms();
    const std::uint64_t every = (keying || station.link_pace.peer_keying) ? beat_keyed_ms : beat_idle_ms;
    // 300 ms after an idle beat nothing is due, but a change of keying here sends at once. If the
    // peer starts keying then, 300 is past the 250 limit and a beat goes too.
    if (keying == station.link_pace.keying_told && now - station.link_pace.beat_ms < every) return;
    std::uint8_t payload[peer_payload_size];
    extension_beat_payload(keying, payload);
    peer_send(PEER_EXTENSION, extension_beat, 0, payload);
    station.link_pace.beat_ms = now;
    station.link_pace.keying_told = keying;
}
