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
#include "linux/monotonic.h"
#include "linux/status_tx_log.h"

#include <cstdio>
#include <ctime>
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

std::string wall_clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The transmission under way, as status_keying_watch follows it. A keying run with
// short breaks (the gaps between letters, a paddle let go for a moment) is one
// transmission: it ends once the key and PTT have stayed up this long.
constexpr std::uint64_t transmission_hang_ms = 1500;

struct Keying {
    bool on = false;
    std::uint64_t started_ms = 0;
    std::uint64_t up_ms = 0;  // when the key and PTT were first seen up again; 0: not up
    std::string up_text;
    TxRecord record;
};
Keying keying;

const char* keying_cause(const KeyerLink& k) {
    if (k.tune_sent != 0) return "tune";
    if (k.paddle_sent != 0) return "paddle";
    if (k.ptt_on != 0 && (k.last_status & status_busy) == 0) return "ptt";
    return "text";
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

bool status_keying_watch(const StatusSnapshot& now, std::vector<TxRecord>* rows) {
    const std::uint64_t at = monotonic_ms();
    const bool on = now.key_down || now.ptt;
    if (on) {
        if (!keying.on) {
            keying.on = true;
            keying.started_ms = at;
            keying.record = TxRecord{wall_clock_text(), "", 0, keying_cause(keyer_link),
                                     now.operator_name.empty() ? "-" : now.operator_name,
                                     now.peer.empty() ? "-" : now.peer, ""};
        }
        keying.up_ms = 0;
        return false;
    }
    if (!keying.on) return false;
    if (keying.up_ms == 0) {
        keying.up_ms = at;
        keying.up_text = wall_clock_text();
    }
    // A release (the link lost or silent) ends it at once; otherwise the hang tells.
    const char* ended_by = station.silence.released             ? "silent"
                           : std::string(now.link_state) != "connected" ? "link lost"
                                                                          : nullptr;
    if (ended_by == nullptr && at - keying.up_ms < transmission_hang_ms) return false;
    keying.on = false;
    TxRecord done = keying.record;
    done.end = keying.up_text;
    done.seconds = static_cast<double>(keying.up_ms - keying.started_ms) / 1000.0;
    done.ended_by = ended_by == nullptr ? "done" : ended_by;
    rows->push_back(done);
    if (rows->size() > status_tx_rows) rows->erase(rows->begin());
    return true;
}
