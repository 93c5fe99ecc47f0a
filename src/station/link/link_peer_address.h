// Who the linked station is, as a record names it.
#pragma once

#include <cstddef>

// The linked peer's IPv4 address in dotted form, or "local" when no peer is linked (or
// its address cannot be had). `out` holds at least 16 characters.
void link_peer_address_text(char* out, std::size_t size);
