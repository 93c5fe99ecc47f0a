// A keyed Server's handshakes under way: each station that connects proves the link key in
// an entry of this small pool, beside the link, and only a station that proved it may
// take the link's place. So a station that connects and says nothing holds an entry for
// a few seconds at most, and never the link. The pool is the socket work; who gets an
// entry, who leaves it and who links is the station's (station/link/link_pool.cpp).
#pragma once

#include "peer/link_auth.h"
#include "peer/net_socket.h"

#include <cstddef>
#include <cstdint>

// More than the stations a handful of strangers keep connecting at once, so that room is
// rarely made by sending one away (each entry holds a few hundred bytes and a socket).
inline constexpr int handshake_pool_size = 32;

// The pool's entries are the link record's (peer_link.handshake_pool, peer/peer_link.h).
struct HandshakeEntry {
    NetSocket socket = no_socket;  // no_socket: the entry is free
    std::uint32_t address = 0;     // network order
    std::uint64_t started_ms = 0;
    bool heard = false;            // the peer has sent something
    AuthSession session{};
};

// Start the handshake of an accepted connection in free entry `index`: a fresh nonce, our
// challenge sent. False when it could not start (the entry is then free again and the
// socket closed).
bool handshake_pool_start(int index, NetSocket socket, std::uint32_t address, std::uint64_t now);

// Tell the entry's station that its key is refused (kind 18, unsealed: no key was proved),
// before the entry is dropped. It says nothing of which keys or names this station holds.
void handshake_pool_tell_refused(int index);

// Close the entry's connection and wipe its secrets.
void handshake_pool_drop(int index);

enum class HandshakeRead { nothing, closed, failed, proved };
// One read of the entry's connection, taken through its handshake (our proof sent as
// soon as the peer's challenge is in). On `proved`, the bytes of the read that followed
// the peer's proof (records already) are copied to `rest` (room for
// handshake_read_most), their count to `rest_count`.
inline constexpr std::size_t handshake_read_most = 1000;
HandshakeRead handshake_pool_read(int index, std::uint8_t* rest, std::size_t* rest_count);

// The proved entry becomes the link's connection: its socket the Server's connection, its
// session the link's. The entry is free again (nothing closed).
void handshake_pool_link(int index);
