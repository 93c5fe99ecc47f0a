// Dotted IPv4 addresses as the operator types them into the host text.
#pragma once

#include <cstddef>
#include <cstdint>

// "a.b.c.d", four decimal parts of 0 to 255, nothing else. On success `address` holds
// the four bytes in wire order (a first), as a socket address keeps them.
bool dotted_address_parse(const char* text, std::uint32_t* address);

// The dotted form of an address in wire order; `out` holds at least 16 characters.
void dotted_address_format(std::uint32_t address, char* out, std::size_t size);
