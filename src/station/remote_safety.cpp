// A RemoteSide keys a real transmitter far from its operator: when the link to the
// ControlPoint breaks or falls silent, nothing the peer asked for may stay keyed.
#include "station/remote_safety.h"

#include "peer/link_extension.h"
#include "resources/resource_ids.h"
#include "station/link_pace.h"
#include "station/main_window.h"
#include "station/relay.h"
#include "station/key_release.h"
#include "station/station_role.h"
#include "station/station_state.h"

namespace {

void release_key(const char* why) {
    station_release_key();
    peer_items_reset();
    pane_append(IDC_TYPING_PANE, why);
}

}  // namespace

void remote_packet_seen() {
    station.silence.heard_ms = clock_ms();
    station.silence.released = false;
}

std::uint64_t link_silent_ms() {
    const std::uint64_t now = clock_ms();
    return now > station.silence.heard_ms ? now - station.silence.heard_ms : 0;
}

std::uint64_t link_silence_limit_ms() {
    const bool quick = (station.link_pace.agreed & extension_quick_release) != 0;
    if (quick && station_is_remote_side() && station_keying()) return silence_limit_keyed_ms;
    return silence_limit_ms;
}

bool remote_silence_watch() {
    if (!peer_linked() || !station_is_remote_side() || station.silence.released) return false;
    if (link_silent_ms() < link_silence_limit_ms()) return false;
    station.silence.released = true;
    release_key("\r\nLink silent: key released");
    return true;
}

void remote_link_lost() {
    const bool already = station.silence.released;
    station.silence.released = false;
    if (station_is_remote_side() && !already) release_key("\r\nLink lost: key released");
}
