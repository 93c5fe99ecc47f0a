// A RemoteSide keys a real transmitter far from its operator: when the link to the
// ControlPoint breaks or falls silent, nothing the peer asked for may stay keyed.
#include "station/remote_safety.h"

#include "resources/resource_ids.h"
#include "station/main_window.h"
#include "station/relay.h"
#include "station/relay_keyer.h"
#include "station/station_role.h"

namespace {

// A connected ControlPoint or Converse station pings every tick (2000 ms): five ticks
// without any packet are five missed pings, about ten seconds of silence.
constexpr int silent_ticks_allowed = 5;

// A connected RemoteSide counts the keep-alive ticks that passed without a packet.
// Window thread only.
int silent_ticks = 0;
bool released = false;  // the silence release has run; a packet re-arms it

void release_key(const char* why) {
    relay_keyer.release();
    peer_items_reset();
    pane_append(IDC_TYPING_PANE, why);
}

}  // namespace

void remote_packet_seen() {
    silent_ticks = 0;
    released = false;
}

void remote_tick() {
    if (!peer_linked() || !station_is_remote_side()) {
        silent_ticks = 0;
        return;
    }
    if (released || ++silent_ticks < silent_ticks_allowed) return;
    released = true;
    release_key("\r\nLink silent: key released");
}

void remote_link_lost() {
    silent_ticks = 0;
    released = false;
    if (station_is_remote_side()) release_key("\r\nLink lost: key released");
}
