#include "station/link/keying_packets.h"

#include "peer/link_extension.h"
#include "peer/packet.h"

bool packet_keys(const std::uint8_t* packet) {
    switch (packet[1]) {
    case PEER_KEY_CHAR:
    case PEER_TYPED_CHAR:
    case PEER_TUNE:
    case PEER_PADDLE:
    case PEER_BACKSPACE: return true;
    case PEER_EXTENSION: return packet[2] == extension_paddle_stamp;
    default: return false;
    }
}

bool packet_sets_keyer(const std::uint8_t* packet) {
    switch (packet[1]) {
    case PEER_PAUSE:
    case PEER_CLEAR:
    case PEER_SPEED:
    case PEER_LOAD_DEFAULTS: return true;
    default: return false;
    }
}
