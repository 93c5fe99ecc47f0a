// A RemoteSide keys a real transmitter far from its operator: when the link to the
// ControlPoint breaks or falls silent, nothing the peer asked for may stay keyed.
#include "station/console_state.h"
#include "station/station_role.h"
#include "station/main_window.h"
#include "station/relay.h"
#include "peer/peer_link.h"
#include "station/remote_safety.h"
#include "station/relay_keyer.h"
#include "resources/resource_ids.h"
#include "settings/settings_record.h"

namespace {

// A connected ControlPoint or Converse station pings every tick (2000 ms): five ticks
// without any packet are five missed pings, about ten seconds of silence.
constexpr int silent_ticks_allowed = 5;

void release_key(const char* why) {
    relay_keyer.release();
    peer_items_reset();
    pane_append(IDC_TYPING_PANE, why);
}

}  // namespace

void remote_packet_seen() {
    peer_link.silent_ticks = 0;
    peer_link.released = false;
}

void remote_tick() {
    if (!peer_linked() || !station_is_remote_side()) {
        peer_link.silent_ticks = 0;
        return;
    }
    if (peer_link.released || ++peer_link.silent_ticks < silent_ticks_allowed) return;
    peer_link.released = true;
    release_key("\r\nLink silent: key released");
}

void remote_link_lost() {
    peer_link.silent_ticks = 0;
    peer_link.released = false;
    if (station_is_remote_side()) release_key("\r\nLink lost: key released");
}
