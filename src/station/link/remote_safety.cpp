// A RemoteSide keys a real transmitter far from its operator: when the link to the
// ControlPoint breaks or falls silent, nothing the peer asked for may stay keyed.
#include "station/link/remote_safety.h"

#include "keyer/keyer.h"
#include "peer/link_extension.h"
#include "settings/settings_record.h"
#include "station/link/link_pace.h"
#include "station/clock.h"
#include "station/view.h"
#include "station/relay.h"
#include "station/key_release.h"
#include "station/link/stall_release.h"
#include "station/station_keying.h"
#include "station/station_role.h"
#include "station/station_state.h"
#include "station/tx_record.h"

void link_release_key(TxEnd why, const char* pane_text) {
    tx_record_ends_all(why);
    station_release_key();
    relay_items_reset();
    log_append(pane_text);
}

namespace {

bool quick_release() { return (station.link_pace.agreed & extension_quick_release) != 0; }

}  // namespace

void remote_packet_seen() {
    station.silence.heard_ms = clock_ms();
    // Arms remote_silence_watch again; a hold begun by stall_release_begin outlasts this, until
    // the peer answers that release.
    station.silence.released = false;
    if (station.stall.silent_shown) {
        station.stall.silent_shown = false;
        const bool server = net_mode(peer_link_flags()) == net_mode_server;
        show_link_status(server ? "Connected to Client." : "Connected to server.");
    }
}

std::uint64_t link_silent_ms() {
    const std::uint64_t now = clock_ms();
    // A heard time ahead of `now` counts as no silence; the unsigned difference would wrap to a
    // huge one.
    return now > station.silence.heard_ms ? now - station.silence.heard_ms : 0;
}

// With quick release agreed, the limit is 800 ms while keying; idle, it is 4 s with the stall
// release and 10 s without.
std::uint64_t link_silence_limit_ms() {
    if (!station_is_remote_side() || !quick_release()) return silence_limit_ms;
    if (station_keying()) return silence_limit_keyed_ms;
    return stall_release_agreed() ? stall_limit_idle_ms : silence_limit_ms;
}

std::uint64_t link_end_limit_ms() {
    if (station_is_remote_side()) {
        // Without the stall release the link ends with the release: what a stalled peer
        // sends afterwards must not be keyed, and it cannot be told apart.
        return stall_release_agreed() ? silence_limit_ms : link_silence_limit_ms();
    }
    // Without quick release the peer is not known to beat, so its silence ends nothing.
    return quick_release() ? silence_limit_ms : 0;
}

bool remote_silence_watch() {
    if (!link_connected() || !station_is_remote_side() || station.silence.released) return false;
    if (link_silent_ms() < link_silence_limit_ms()) return false;
    // Makes this a single release per silence: later calls return false until a packet comes, and
    // remote_link_lost does not release again.
    station.silence.released = true;
    if (!stall_release_agreed()) {
        link_release_key(TxEnd::link_lost, "\r\nLink silent: key released");
        return true;
    }
    // Both are read before the release, so the peer is told what was keyed and queued when the
    // silence struck, not what is left afterwards.
    const bool keying = station_keying();
    const std::size_t queued = keyer_queued_bytes();
    link_release_key(TxEnd::link_lost,
                     keying ? "\r\nLink silent: key released" : "\r\nLink silent: what comes late is not keyed");
    stall_release_begin(keying, static_cast<std::uint32_t>(queued));
    return true;
}

// The other side's part: it only changes the status, once per silence, and remote_packet_seen puts
// the connected text back.
void link_silence_shown() {
    if (!link_connected() || station_is_remote_side() || !quick_release() || station.stall.silent_shown) return;
    if (link_silent_ms() < silence_shown_ms) return;
    station.stall.silent_shown = true;
    show_link_status("Link silent");
}

void remote_link_lost() {
    // Read before it is cleared; clearing it in every role leaves the next connection's watch
    // armed.
    const bool already = station.silence.released;
    station.silence.released = false;
    if (station_is_remote_side() && !already) link_release_key(TxEnd::link_lost, "\r\nLink lost: key released");
}
