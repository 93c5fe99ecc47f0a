/*
 * Writes and reads the packet that tells a peer why its traffic was refused: the reason in byte 4,
 * a 32-bit count from byte 5.
 */
#include "peer/link_refusal.h"

#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/stall_release.h"

#include <cstring>

void link_refusal_packet(LinkRefusal why, std::uint32_t dropped, std::uint8_t* packet) {
    std::memset(packet, 0, peer_packet_size);
    packet[0] = peer_magic;
    packet[1] = PEER_EXTENSION;
    packet[2] = extension_link_refusal;
    packet[4] = static_cast<std::uint8_t>(why);
    put_le32(packet + 5, dropped);
}

LinkRefusal link_refusal_read(const std::uint8_t* packet, std::uint32_t* dropped) {
    *dropped = 0;
    if (packet[0] != peer_magic || packet[1] != PEER_EXTENSION || packet[2] != extension_link_refusal)
        return LinkRefusal::none;
    // The cast takes any byte, so the next test admits the two known reasons only: a 3 reads as
    // none, with the count 0.
    const auto why = static_cast<LinkRefusal>(packet[4]);
    if (why != LinkRefusal::key_not_held && why != LinkRefusal::listen_only) return LinkRefusal::none;
    *dropped = get_le32(packet + 5);
    return why;
}
