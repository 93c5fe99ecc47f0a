/*
 * Packs a transmit time-out into the first three payload bytes and reads it back, the limit split
 * low byte first.
 */
#include "peer/tx_timeout_packet.h"

#include "peer/packet.h"

#include <cstring>

void tx_timeout_payload(const TxTimeout& timeout, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    payload[0] = static_cast<std::uint8_t>(timeout.cause);
    // A limit of 300 is 0x012C: 0x2C goes here, 0x01 into the next byte.
    payload[1] = static_cast<std::uint8_t>(timeout.limit_s);
    payload[2] = static_cast<std::uint8_t>(timeout.limit_s >> 8);
}

bool tx_timeout_read(const std::uint8_t* packet, TxTimeout* timeout) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    // Tested before anything is stored, so a refused packet leaves *timeout unchanged.
    if (payload[0] < static_cast<std::uint8_t>(TxTimeoutCause::tune) ||
        payload[0] > static_cast<std::uint8_t>(TxTimeoutCause::key))
        return false;
    timeout->cause = static_cast<TxTimeoutCause>(payload[0]);
    timeout->limit_s = static_cast<std::uint16_t>(payload[1] | payload[2] << 8);
    return true;
}
