/*
 * Packs and unpacks the payloads of the announce and beat packets, and intersects two offers into
 * the extensions a link uses. The writers fill a bare 15-byte payload; the readers take the whole
 * packet and skip to its payload themselves.
 */
#include "peer/link_extension.h"

#include "peer/packet.h"

#include <cstring>

void extension_announce_payload(const ExtensionOffer& offer, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    payload[0] = offer.version;
    for (int i = 0; i < 4; ++i) payload[1 + i] = static_cast<std::uint8_t>(offer.flags >> (8 * i));
}

bool extension_announce_read(const std::uint8_t* packet, ExtensionOffer* offer) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    if (payload[0] == 0) return false;
    offer->version = payload[0];
    offer->flags = 0;
    for (int i = 0; i < 4; ++i) offer->flags |= std::uint32_t{payload[1 + i]} << (8 * i);
    return true;
}

std::uint32_t extension_agree(const ExtensionOffer& mine, const ExtensionOffer& theirs) {
    if (mine.version == 0 || theirs.version == 0) return 0;
    // The mask drops bits outside the known set, so extension_keyed (0x04) is not agreed even when
    // both offers carry it.
    return mine.flags & theirs.flags & extension_flags_known;
}

void extension_beat_payload(bool keying, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    payload[0] = keying ? 1 : 0;
}

bool extension_beat_keying(const std::uint8_t* packet) { return packet[peer_payload_offset] != 0; }
