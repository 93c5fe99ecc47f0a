// The authenticated link on the wire: the station's link key, the connection's
// handshake and the records that carry every packet once the peer has proved the key.
// With no key the link is exactly as without this file.
#pragma once

#include "peer/link_auth.h"
#include "peer/net_socket.h"
#include "peer/peer_link.h"

#include <cstdint>

// How long an unauthenticated connection may hold the link before it is refused.
inline constexpr std::uint64_t auth_handshake_limit_ms = 3000;

inline bool peer_auth_keyed() { return peer_link.key.size != 0 || peer_link.operators_in_force; }

// Start `session`'s handshake with the station's keys: the operators' when there are any,
// else the link key.
bool peer_auth_begin(AuthSession& session, bool server, const std::uint8_t* nonce, std::uint8_t* challenge);

// A keyed connection stands: a fresh nonce, the session started, our challenge sent.
// False when no random bytes could be had or the challenge did not go out whole (the
// connection is then to be refused).
bool peer_auth_start(bool server);

// A keyed Server's connection whose peer proved the key in the handshake pool becomes
// the link's: `session` (open) is the link's session from now on, `socket` its connection.
void peer_auth_adopt(const AuthSession& session, NetSocket socket);

// The connection has ended: its secrets wiped, nothing more taken or sent on it (with a
// key; without one nothing changes).
void peer_auth_end();

// Whether the peer has proved the key on this connection.
bool peer_auth_open();

// Keyed receive: stream bytes through the session; authenticated packets go to
// link_dispatch, in order.
void peer_auth_receive(const std::uint8_t* bytes, std::size_t count);
