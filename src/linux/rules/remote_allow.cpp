/*
 * Turns allow-list text into network and mask pairs and tests connecting addresses against them.
 * Both sides pass through host_order, so rule and address compare as numbers with the first octet
 * highest.
 */
#include "linux/rules/remote_allow.h"

#include "peer/dotted_address.h"

#include <cstring>
#include <string>

namespace {

std::uint32_t host_order(std::uint32_t wire) {
    std::uint8_t b[4];
    std::memcpy(b, &wire, 4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

bool allow_rule_parse(const char* text, AllowRule* rule) {
    const char* slash = std::strchr(text, '/');
    const std::string address_text = slash ? std::string(text, slash) : std::string(text);
    std::uint32_t wire;
    if (!dotted_address_parse(address_text.c_str(), &wire)) return false;
    unsigned bits = 32;
    if (slash != nullptr) {
        const char* at = slash + 1;
        if (*at == 0) return false;
        bits = 0;
        for (int digits = 0; *at != 0; ++at, ++digits) {
            if (*at < '0' || *at > '9' || digits == 2) return false;
            bits = bits * 10 + static_cast<unsigned>(*at - '0');
        }
        if (bits > 32) return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 gets its zero mask separately; /24 shifts
    // by 8 and gives 0xFFFFFF00.
    rule->mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    rule->network = host_order(wire) & rule->mask;
    return true;
}

bool allow_address(const std::vector<AllowRule>& rules, std::uint32_t address) {
    if (rules.empty()) return true;
    const std::uint32_t host = host_order(address);
    for (const AllowRule& rule : rules)
        if ((host & rule.mask) == rule.network) return true;
    return false;
}
