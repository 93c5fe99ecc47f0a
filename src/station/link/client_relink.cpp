#include "station/link/client_relink.h"

#include "peer/peer_auth.h"
#include "peer/peer_link.h"
#include "settings/settings_record.h"
#include "station/link/link.h"
#include "station/clock.h"
#include "station/view.h"
#include "station/station_state.h"

#include <cstdio>

namespace {

ClientRelink& relink() { return station.client_relink; }

void plan_try() {
    ClientRelink& r = relink();
    r.attempt = LinkTry{};
    const unsigned pause = reconnect_pause_take(r.pause);
    r.retry_at = clock_ms() + pause;
    char text[80];
    std::snprintf(text, sizeof text, "\r\nLink down: connecting again in %u s (try %u)", pause / 1000, r.tries + 1);
    log_append(text);
}

}  // namespace

void client_relink_opened() {
    ClientRelink& r = relink();
    if (!r.offered || net_mode(peer_link_flags()) != net_mode_client) return;
    r.armed = true;
    r.attempt = LinkTry{};
    r.retry_at = 0;
    r.tries = 0;
    reconnect_pause_link_up(r.pause);
}

void client_relink_closed() {
    ClientRelink& r = relink();
    r.armed = false;
    r.retry_at = 0;
}

bool client_relink_planned() { return relink().armed && relink().retry_at != 0; }

void client_relink_tick() {
    ClientRelink& r = relink();
    if (!r.armed) return;
    if (r.retry_at != 0) {
        if (clock_ms() < r.retry_at) return;
        r.retry_at = 0;
        ++r.tries;
        if (link_open_again() == 0) plan_try();
        return;
    }
    if (link_try_over(r.attempt, r.pause, true)) plan_try();
}

bool link_try_over(LinkTry& attempt, ReconnectPause& pause, bool client) {
    if (station.peer_connected != 0) {
        attempt.connected = true;
        // A keyed link is up once the peer has proved the key: a peer that refuses ours
        // does not make the pause start short again.
        if (peer_auth_keyed() && !peer_auth_open()) return false;
        if (!attempt.up) reconnect_pause_link_up(pause);
        attempt.up = true;
        return false;
    }
    // A Server listens on after its peer leaves; a Client's try is over when its
    // connection dropped or its connect failed.
    return !link_standing() || (client && (attempt.up || attempt.connected));
}
