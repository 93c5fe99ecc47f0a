// What the peer link reports upward: a whole packet arrived, and on a keyed link the
// outcome of the handshake. The link knows nothing of roles or the window: these are
// link_ names because the station's link wing (src/station/link) defines them, on the
// window thread.
#pragma once

#include <cstdint>

// A received packet (20 bytes), on the window thread, in the order the stream held them.
// Defined in station/link/peer_events.cpp.
void link_dispatch(const std::uint8_t* packet);

// The keyed connection's peer proved the link key: the link opens as an unkeyed one does
// on connecting. Or it failed to: refused, logged, its address shut out a while (the
// connection is closed at once). Defined in station/link/link_lifecycle.cpp.
void link_authenticated();
void link_auth_refused();
// Or the peer refused this station's key and said so before closing (kind 18): no key
// of its list is this station's.
void link_auth_key_refused();
