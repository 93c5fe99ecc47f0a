/*
 * Failures are counted per address in a fixed table that the caller passes in along with the
 * current time. auth_throttle_allows only reads it, auth_throttle_failed finds or claims an entry
 * and sets its end time, and auth_throttle_passed frees the entry. An entry outlives its shut-out,
 * so a later failure carries on the doubling unless the slot was reused meanwhile.
 */
#include "station/link/auth_throttle.h"

namespace {

template <typename Throttle>
auto* find(Throttle& throttle, std::uint32_t address) {
    // A free entry holds address 0, so the address alone does not prove a match.
    for (auto& entry : throttle.entries)
        if (entry.failures != 0 && entry.address == address) return &entry;
    return static_cast<decltype(&throttle.entries[0])>(nullptr);
}

// A free entry, else the one whose shut-out ended longest ago; none while all still run.
AuthThrottle::Entry* reusable(AuthThrottle& throttle, std::uint64_t now) {
    AuthThrottle::Entry* best = nullptr;
    for (auto& entry : throttle.entries) {
        if (entry.failures == 0) return &entry;
        if (entry.until <= now && (best == nullptr || entry.until < best->until)) best = &entry;
    }
    return best;
}

std::uint64_t pause_after(unsigned failures) {
    std::uint64_t pause = auth_throttle_first_ms;
    // The seventh failure doubles six times to 64000, which the return cuts to 60000.
    for (unsigned i = 1; i < failures && pause < auth_throttle_longest_ms; ++i) pause *= 2;
    return pause > auth_throttle_longest_ms ? auth_throttle_longest_ms : pause;
}

}  // namespace

bool auth_throttle_allows(const AuthThrottle& throttle, std::uint32_t address, std::uint64_t now) {
    // A known address goes by its own entry, even while strangers are shut out.
    if (const auto* entry = find(throttle, address)) return now >= entry->until;
    return now >= throttle.strangers_until;
}

void auth_throttle_failed(AuthThrottle& throttle, std::uint32_t address, std::uint64_t now) {
    AuthThrottle::Entry* entry = find(throttle, address);
    if (entry == nullptr) {
        entry = reusable(throttle, now);
        if (entry == nullptr) {
            throttle.strangers_until = now + auth_throttle_longest_ms;
            return;
        }
        *entry = AuthThrottle::Entry{};
        entry->address = address;
    }
    if (entry->failures < 64) ++entry->failures;
    entry->until = now + pause_after(entry->failures);
}

void auth_throttle_passed(AuthThrottle& throttle, std::uint32_t address) {
    if (AuthThrottle::Entry* entry = find(throttle, address)) *entry = AuthThrottle::Entry{};
}
