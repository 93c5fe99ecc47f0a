/*
 * Converts IPv4 addresses between dotted text and four bytes in wire order, copying bytes rather
 * than shifting so the host's byte order plays no part.
 */
#include "peer/dotted_address.h"

#include <cstdio>
#include <cstring>

bool dotted_address_parse(const char* text, std::uint32_t* address) {
    std::uint8_t parts[4];
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *at++ != '.') return false;
        unsigned number = 0;
        int digits = 0;
        while (*at >= '0' && *at <= '9') {
            number = number * 10 + static_cast<unsigned>(*at++ - '0');
            // Checked at each digit, so the number cannot overflow: "256" fails on its value,
            // "0001" on its fourth digit.
            if (++digits > 3 || number > 255) return false;
        }
        if (digits == 0) return false;
        parts[part] = static_cast<std::uint8_t>(number);
    }
    if (*at != 0) return false;
    // Reached only when the whole text is valid; a failed parse leaves the caller's address
    // untouched.
    std::memcpy(address, parts, sizeof parts);
    return true;
}

void dotted_address_format(std::uint32_t address, char* out, std::size_t size) {
    std::uint8_t parts[4];
    std::memcpy(parts, &address, sizeof parts);
    std::snprintf(out, size, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}
