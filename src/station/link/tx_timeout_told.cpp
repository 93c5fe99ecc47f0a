#include "station/link/tx_timeout_told.h"

#include "messages/message_sender.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/tx_timeout_packet.h"
#include "station/console_display.h"
#include "station/view.h"
#include "station/station_role.h"
#include "station/station_state.h"

#include <cstdio>

namespace {

bool agreed() { return (station.link_pace.agreed & extension_tx_timeout_flag) != 0; }

// What the operator left on, in the pane's words.
const char* held_text(TxTimeoutCause cause) {
    switch (cause) {
    case TxTimeoutCause::tune: return "tune on";
    case TxTimeoutCause::paddle: return "a paddle contact held closed";
    case TxTimeoutCause::ptt: return "PTT on";
    case TxTimeoutCause::key: return "a key-down";
    }
    return "a transmission";
}

}  // namespace

void link_tell_tx_timeout(TxCause cause, unsigned limit_s) {
    if (!link_connected() || !agreed()) return;
    TxTimeout told;
    switch (cause) {
    case TxCause::tune: told.cause = TxTimeoutCause::tune; break;
    case TxCause::paddle: told.cause = TxTimeoutCause::paddle; break;
    case TxCause::ptt: told.cause = TxTimeoutCause::ptt; break;
    case TxCause::key: told.cause = TxTimeoutCause::key; break;
    case TxCause::text: return;  // text is never limited
    }
    told.limit_s = static_cast<std::uint16_t>(limit_s);
    std::uint8_t payload[peer_payload_size];
    tx_timeout_payload(told, payload);
    peer_send(PEER_EXTENSION, extension_tx_timeout, 0, payload);
}

void tx_timeout_told_received(const std::uint8_t* packet) {
    TxTimeout told;
    if (station_is_remote_side() || !agreed() || !tx_timeout_read(packet, &told)) return;
    // The remote let go: so does what this window shows. Tune off goes to the remote too,
    // which keys that tune again only once it has ended; the operator's next Tune is new.
    message_stop();
    if (station.tune_on != 0) {
        show_tune(false);
        peer_send(PEER_TUNE, 0, 0, nullptr);
    }
    if (station.pause_on != 0) show_pause(false);
    show_remote_paddle("  ");
    char text[128];
    std::snprintf(text, sizeof text, "\r\nTransmit time-out: the remote released the key (%s for over %u s)",
                  held_text(told.cause), static_cast<unsigned>(told.limit_s));
    log_append(text);
}
