// What the peer link reports upward: a whole packet arrived, and on a keyed link the
// outcome of the handshake. The link knows nothing of roles or the window; the station
// core defines these (window thread).
#pragma once

#include <cstdint>

// A received packet (20 bytes), on the window thread, in the order the stream held them.
void peer_dispatch(const std::uint8_t* packet);

// The keyed link's peer proved the key, or failed to (the connection is to be closed at
// once).
void peer_authenticated();
void peer_auth_refused();
