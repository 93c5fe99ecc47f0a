/*
 * Tracks failing addresses in a fixed table, where a nonzero failure count marks an entry as used.
 * A failure sets the time until which its address is refused, the check only reads that time, and
 * a pass frees the entry.
 */
#include "station/auth_throttle.h"

namespace {

AuthThrottle::Entry* find(AuthThrottle& throttle, std::uint32_t address) {
    for (auto& entry : throttle.entries)
        if (entry.failures != 0 && entry.address == address) return &entry;
    return nullptr;
}

}  // namespace

bool auth_throttle_allows(const AuthThrottle& throttle, std::uint32_t address, std::uint64_t now) {
    for (const auto& entry : throttle.entries)
        if (entry.failures != 0 && entry.address == address) return now >= entry.until;
    return true;
}

void auth_throttle_failed(AuthThrottle& throttle, std::uint32_t address, std::uint64_t now) {
    AuthThrottle::Entry* entry = find(throttle, address);
    if (entry == nullptr) {
        // A free entry, else the one whose last failure is oldest.
        entry = &throttle.entries[0];
        for (auto& candidate : throttle.entries) {
            if (candidate.failures == 0) {
                entry = &candidate;
                break;
            }
            // Reusing an entry drops the old address's count and pause with it.
            if (candidate.last < entry->last) entry = &candidate;
        }
        *entry = AuthThrottle::Entry{};
        entry->address = address;
    }
    // The cap keeps the count from ever wrapping to 0, which would mark the entry free.
    if (entry->failures < 64) ++entry->failures;
    std::uint64_t pause = auth_throttle_first_ms;
    // At the third failure 1000 doubles twice to 4000; at the seventh it reaches 64000 and is cut
    // to 60000 below.
    for (unsigned i = 1; i < entry->failures && pause < auth_throttle_longest_ms; ++i) pause *= 2;
    if (pause > auth_throttle_longest_ms) pause = auth_throttle_longest_ms;
    entry->until = now + pause;
    entry->last = now;
}

void auth_throttle_passed(AuthThrottle& throttle, std::uint32_t address) {
    if (AuthThrottle::Entry* entry = find(throttle, address)) *entry = AuthThrottle::Entry{};
}
