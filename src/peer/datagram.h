// The link's datagrams: between two Lonvar stations that agreed on them
// (extension_datagrams), the timed paddle's packets travel also in UDP datagrams on the
// TCP link's port number, so a lost TCP segment (held for TCP's retransmission time-out)
// does not hold up the contacts behind it. docs/link-extensions.md describes the bytes.
//
// A datagram carries one to four ordinary 20-byte packets and is authenticated with a
// key of its direction, derived from the link's session: with a link key from the
// handshake's nonces, without one from a secret each station sent over the TCP
// connection. Its sequence number (per direction, from 1) is covered by the tag, and a
// window of the last 64 numbers refuses a datagram seen before.
//
//   0  A5 24 0D 01   magic, extension code, kind (datagram), version
//   4  sequence      8 bytes, little-endian
//   12 count         1 to 4
//   13 00 00 00
//   16 packets       20 bytes each
//   .. tag           the first 16 bytes of HMAC-SHA-256(direction key, every byte before it)
//
// This is the pure part: bytes in, bytes out. peer_datagram.h sends; the station reads.
#pragma once

#include "peer/link_crypto.h"
#include "peer/packet.h"

#include <cstddef>
#include <cstdint>

// Kinds of the extension packet (code PEER_EXTENSION): 0x0C a station's datagram secret,
// sent over TCP on an unkeyed link; 0x0D the first bytes of every datagram (never a TCP
// packet). 0x0E and 0x0F are kept for the datagram path.
inline constexpr std::uint8_t extension_datagram_secret = 0x0C;
inline constexpr std::uint8_t extension_datagram = 0x0D;
inline constexpr std::uint8_t datagram_version = 1;

inline constexpr std::size_t datagram_secret_size = peer_payload_size;  // 120 bits
inline constexpr std::size_t datagram_header_size = 16;
inline constexpr std::size_t datagram_max_packets = 4;
inline constexpr std::size_t datagram_tag_size = 16;
inline constexpr std::size_t datagram_max_size =
    datagram_header_size + datagram_max_packets * peer_packet_size + datagram_tag_size;
// How many sequence numbers below the highest seen are still taken (once each).
inline constexpr std::uint64_t datagram_window = 64;

struct DatagramKeys {
    std::uint8_t send[link_hmac_size];
    std::uint8_t receive[link_hmac_size];
};

// The two direction keys: HMAC-SHA-256(secret, label || context), label "lonvar datagram 1
// client to server" or "... server to client"; `server` says which one this station
// sends with. With a link key the secret is the key and the context the client's then the
// server's nonce; without one the secret is the client's datagram secret then the
// server's, and no context. False when the platform's HMAC failed.
bool datagram_keys(const std::uint8_t* secret, std::size_t secret_size, const std::uint8_t* context,
                   std::size_t context_size, bool server, DatagramKeys* keys);

// Lay a datagram out in `out` (datagram_max_size bytes): `count` packets (1 to 4) of 20
// bytes each at `packets`, under `sequence`. Returns its size, 0 when it cannot be made.
std::size_t datagram_seal(const std::uint8_t* send_key, std::uint64_t sequence, const std::uint8_t* packets,
                          std::size_t count, std::uint8_t* out);

// The sequence numbers taken so far: the highest, and which of the 63 below it were.
struct ReplayWindow {
    std::uint64_t highest = 0;
    std::uint64_t seen = 0;  // bit i: highest - i was taken
};

enum class DatagramCheck : std::uint8_t {
    ok,         // authentic and new: its packets are at `packets`, `count` of them
    malformed,  // not a datagram of this version (size, magic, kind, count)
    forged,     // its tag is wrong: not made with the peer's key, or altered
    replayed,   // authentic, but seen before or older than the window
};

// Check a received datagram; an authentic new one is marked in `window`. Only `ok` gives
// packets.
DatagramCheck datagram_open(const std::uint8_t* receive_key, ReplayWindow& window, const std::uint8_t* bytes,
                            std::size_t size, const std::uint8_t** packets, std::size_t* count);
