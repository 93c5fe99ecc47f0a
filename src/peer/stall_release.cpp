/*
 * Packs the stall release and its answer into packet payloads and reads them back, with counts
 * stored byte by byte so the host's byte order does not matter.
 */
#include "peer/stall_release.h"

#include "peer/packet.h"

#include <cstring>

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    // Widened before the shift, since a high byte of 0x80 or more would not fit a signed int.
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{at[i]} << (8 * i);
    return value;
}

void stall_release_payload(const StallRelease& release, std::uint8_t* payload) {
    // Clearing first makes the bytes after the two counts go out as zero.
    std::memset(payload, 0, peer_payload_size);
    payload[0] = release.number;
    payload[1] = release.keying ? 1 : 0;
    put_le32(payload + 2, release.chars_received);
    put_le32(payload + 6, release.chars_queued);
}

StallRelease stall_release_read(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    StallRelease release;
    release.number = payload[0];
    release.keying = payload[1] != 0;
    release.chars_received = get_le32(payload + 2);
    release.chars_queued = get_le32(payload + 6);
    return release;
}

void release_heard_payload(std::uint8_t number, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    // The character count stays zero here until the sender writes it at release_heard_chars_at.
    payload[0] = number;
}

ReleaseHeard release_heard_read(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    return {payload[0], get_le32(payload + release_heard_chars_at)};
}
