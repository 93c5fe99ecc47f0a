// Why the remote station refused what this one sent, told before it acts on it: a key no
// operator line holds (before the connection is closed, unsealed: the handshake did not
// open), or the keying of an operator who may only listen (sealed, once both stations
// announced extension_refusals_told). It never says whether a name or a key exists: a
// refused key is told the same whatever the reason. docs/link-extensions.md has the bytes.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t extension_link_refusal = 18;  // kind 0x12

enum class LinkRefusal : std::uint8_t {
    none = 0,
    key_not_held = 1,  // no operator of the remote holds this station's key: the link closes
    listen_only = 2,   // this operator may only listen: what keys was dropped, not transmitted
};

// The 20-byte packet (code PEER_EXTENSION, kind 18); `dropped` counts the keying packets
// dropped on this connection so far (listen_only).
void link_refusal_packet(LinkRefusal why, std::uint32_t dropped, std::uint8_t* packet);

// A received kind 18 packet: why, and the count; none for any other packet or reason.
LinkRefusal link_refusal_read(const std::uint8_t* packet, std::uint32_t* dropped);
