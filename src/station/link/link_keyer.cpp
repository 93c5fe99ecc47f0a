#include "station/link/link_keyer.h"

#include "keyer/keyer.h"
#include "peer/packet.h"
#include "peer/peer_link.h"
#include "settings/settings_record.h"
#include "station/console_display.h"
#include "station/key_release.h"
#include "station/link/timed_paddle.h"
#include "station/relay.h"
#include "station/station_role.h"
#include "station/station_state.h"

#include <cstring>

KeyerDefaults converse_muted(KeyerDefaults block) {
    block.pin_config = static_cast<std::uint8_t>(block.pin_config & ~(pin_ptt | pin_port1 | pin_port2));
    return block;
}

void link_started() {
    relay_items_reset();
    station.relay.peer_keyed = false;
    station.relay.paddle_sent = 0;
    station.relay.link_block_held = false;
}

void link_ended(bool peer_took_effect) {
    timed_paddle_ended();
    const bool keyed = station.relay.peer_keyed;
    station.relay.peer_keyed = false;
    relay_items_reset();
    // A Converse link muted this keyer's PTT and key outputs; they come back now. What the
    // peer left keying on it (a paddle contact, tune, its letters still queued) is let go
    // first, or this station's own transmitter would send it.
    if (station_role() == net_role_converse) {
        if (peer_took_effect) station_release_key();
        keyer_set_pin_config(settings.keyer_defaults.pin_config);
    } else if (keyed && !station_is_remote_side()) {
        // The role changed while linked: what the peer keyed under the old one goes too.
        // (A RemoteSide has let go already, as its lost link asks.)
        station_release_key();
    }
    // What the peer loaded for the link only goes with it: the keyer gets the stored
    // settings back, as the next start would load them.
    if (station.relay.link_block_held) {
        station.relay.link_block_held = false;
        keyer_load_defaults(settings.keyer_defaults);
        if (settings.keyer_defaults.speed_wpm != 0) show_speed(settings.keyer_defaults.speed_wpm);
    }
}

void link_push_defaults() {
    // The changes for the peer's keyer or for a linked Converse keyer are made on a copy:
    // the stored settings never see them, not even for a moment.
    KeyerDefaults block = settings.keyer_defaults;

    if (!link_connected() || station_role() == net_role_remote_side) {
        keyer_load_defaults(block);
    } else if (station_role() == net_role_control_point) {
        keyer_load_defaults(block);
        // The remote keyer keys the transmitter on its own pins and echoes what it is
        // sent, not its (unused) paddles.
        block.pin_config = static_cast<std::uint8_t>(settings.remote_pin_config & 0xFF);
        block.mode_register = static_cast<std::uint8_t>((block.mode_register & ~mode_paddle_echo) | mode_serial_echo);
        std::uint8_t payload[peer_payload_size];
        std::memcpy(payload, &block, peer_payload_size);
        peer_send(PEER_LOAD_DEFAULTS, 0, 0, payload);
    } else {
        keyer_load_defaults(converse_muted(block));
    }
}
