// The addresses a Server lets in (--allow): an IPv4 address, or a network of them.
#pragma once

#include <cstdint>
#include <vector>

struct AllowRule {
    std::uint32_t network;  // host order, already masked
    std::uint32_t mask;     // host order; all ones for a single address
};

// "a.b.c.d" or "a.b.c.d/BITS" with BITS 0 to 32. False when the text is neither.
bool allow_rule_parse(const char* text, AllowRule* rule);

// Whether `address` (network order, as a socket address holds it) may connect. An empty
// list lets every address in.
bool allow_address(const std::vector<AllowRule>& rules, std::uint32_t address);
