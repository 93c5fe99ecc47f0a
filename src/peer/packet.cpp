/*
 * Lays out outgoing 20-byte packets and tells whether a code byte is one of the PeerCode values.
 */
#include "peer/packet.h"

#include <cstring>

// PEER_EXTENSION (36) is not in the list, so an extension packet's code gets false here.
bool peer_code_known(std::uint8_t code) {
    switch (code) {
    case PEER_HELLO:
    case PEER_KEY_CHAR:
    case PEER_TYPED_CHAR:
    case PEER_LOAD_DEFAULTS:
    case PEER_SPEED:
    case PEER_PING:
    case PEER_CLEAR:
    case PEER_PAUSE:
    case PEER_TUNE:
    case PEER_BACKSPACE:
    case PEER_VERSION:
    case PEER_ECHO_CHAR:
    case PEER_STATUS:
    case PEER_PADDLE:
    case PEER_PONG:
        return true;
    default:
        return false;
    }
}

void peer_packet_build(std::uint8_t* out, std::uint8_t code, std::uint8_t value, std::uint8_t value2,
                       const std::uint8_t* payload) {
    // Zeroing first gives a null payload its 15 zeros and clears byte 19, which no later line
    // writes.
    std::memset(out, 0, peer_packet_size);
    out[0] = peer_magic;
    out[1] = code;
    out[2] = value;
    out[3] = value2;
    if (payload != nullptr) std::memcpy(out + peer_payload_offset, payload, peer_payload_size);
}
