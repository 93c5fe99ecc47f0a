// The release on a stalled link, between two Lonvar stations that both announced it
// (flag extension_stall_release): a RemoteSide that let go of the key because its link fell
// silent keeps the connection and tells its ControlPoint; until the ControlPoint's answer
// arrives it keys nothing that was sent before the release, and the answer tells it where
// that ends. docs/link-extensions.md describes the bytes.
#pragma once

#include <cstdint>

// Kinds of the extension packet.
inline constexpr std::uint8_t extension_stall_release = 10;  // RemoteSide to ControlPoint
inline constexpr std::uint8_t extension_release_heard = 11;  // ControlPoint to RemoteSide

// Kind 10: which release on this connection (1 to 255, then 1 again), whether anything was
// keyed when it came, the characters (PEER_KEY_CHAR and PEER_TYPED_CHAR packets) received
// on the connection until then, and the bytes its keyer's queue held unkeyed.
struct StallRelease {
    std::uint8_t number = 0;
    bool keying = false;
    std::uint32_t chars_received = 0;
    std::uint32_t chars_queued = 0;
};

// Kind 11: the release heard, and the characters the ControlPoint sent on the connection
// before this packet.
struct ReleaseHeard {
    std::uint8_t number = 0;
    std::uint32_t chars_sent = 0;
};

// Where kind 11 carries the characters sent (a sender fills them in as it sends).
inline constexpr int release_heard_chars_at = 1;  // payload offset

void stall_release_payload(const StallRelease& release, std::uint8_t* payload);
StallRelease stall_release_read(const std::uint8_t* packet);
void release_heard_payload(std::uint8_t number, std::uint8_t* payload);
ReleaseHeard release_heard_read(const std::uint8_t* packet);

// Four bytes, little-endian, at `at`.
void put_le32(std::uint8_t* at, std::uint32_t value);
std::uint32_t get_le32(const std::uint8_t* at);
