// What the peer link reports upward: a whole packet arrived. The link knows nothing of
// roles or the window; the station core's relay defines this.
#pragma once

#include <cstdint>

// A received packet (20 bytes), on the window thread, in the order the stream held them.
void peer_dispatch(const std::uint8_t* packet);
