#include "linux/status_read.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "peer/dotted_address.h"
#include "peer/net_socket.h"
#include "peer/peer_auth.h"
#include "peer/peer_link.h"
#include "settings/settings_record.h"
#include "station/link/link.h"
#include "station/link/link_operator.h"
#include "station/link/link_pool.h"
#include "station/station_state.h"

#include <string>

namespace {

// The key as the station has the keyer keying it: tune and the relayed paddle contact as
// written to the keyer, and the keyer's own word (busy: sending text or a buffered key;
// on a legacy keyer, key down).
bool key_is_down(const KeyerLink& k) {
    const std::uint8_t status = k.last_status;
    const bool legacy_key_down = k.extended == 0 && (status & status_key_down_or_button) != 0;
    return k.tune_sent != 0 || k.paddle_sent != 0 || (status & status_busy) != 0 || legacy_key_down;
}

const char* link_state() {
    if (station.peer_connected != 0) return peer_auth_keyed() && !peer_auth_open() ? "authenticating" : "connected";
    // A keyed Server's newcomers prove the key beside the link, before it is theirs.
    if (link_pool_busy()) return "authenticating";
    if (station.peer_pending == 0 && !link_standing()) return "off";
    return net_mode(peer_link_flags()) == net_mode_server ? "listening" : "connecting";
}

}  // namespace

void status_snapshot_read(StatusSnapshot* s) {
    const KeyerLink& k = keyer_link;
    s->keyer_online = station.keyer_online != 0 && !station.keyer_port_failing;
    s->keyer_version = s->keyer_online ? keyer_link.version.load() : 0;
    s->key_down = k.attached != 0 && key_is_down(k);
    s->ptt = k.attached != 0 && (k.ptt_on != 0 || (s->key_down && (k.sent[reg_pin_config] & pin_ptt) != 0));

    s->link_state = link_state();
    s->peer.clear();
    s->operator_name.clear();
    if (station.peer_connected != 0) {
        if (const std::uint32_t address = net_peer_address(peer_connection_socket()); address != 0) {
            char dotted[16];
            dotted_address_format(address, dotted, sizeof dotted);
            s->peer = dotted;
        }
        const std::string name = link_operator_name();
        if (name != "-") s->operator_name = name;
    }
    const TimedPaddleState& tp = station.timed_paddle;
    s->health_known = station.peer_connected != 0 && tp.playing;
    s->rtt_ms = tp.rtt_us / 1000.0;
    s->jitter_p50_ms = static_cast<double>(tp.playout.jitter_p50_us) / 1000.0;
    s->jitter_p99_ms = static_cast<double>(tp.playout.jitter_p99_us) / 1000.0;
    s->delay_ms = static_cast<double>(tp.playout.delay_us) / 1000.0;
    s->late = s->health_known ? tp.playout.late : 0;
}
