// A keyed Server's memory of addresses whose stations failed to prove the link key: each
// failure shuts that address out for a while, twice as long after each further failure
// (1 s, 2 s, 4 s ... at most a minute), so a wrong key or a guesser gets few tries. A
// station that proves the key clears its address. A shut-out address is sent away only
// when the handshakes under way are full (station/link/link_pool.h).
//
// The memory is bounded, and a flood of addresses cannot make it forget one whose shut-out
// still runs: an entry is reused only once its shut-out has ended. When every entry is
// shut out, a failing address that has none shuts out every address the memory does not
// know, for the longest shut-out: a flood from many addresses lengthens the shut-out of
// strangers, never shortens anyone's.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t auth_throttle_first_ms = 1000;
inline constexpr std::uint64_t auth_throttle_longest_ms = 60000;
inline constexpr int auth_throttle_slots = 64;

struct AuthThrottle {
    struct Entry {
        std::uint32_t address = 0;  // network order
        unsigned failures = 0;      // 0: free
        std::uint64_t until = 0;    // shut out before this
    };
    Entry entries[auth_throttle_slots];
    std::uint64_t strangers_until = 0;  // addresses without an entry are shut out before this
};

// Whether a station from `address` may try at `now`.
bool auth_throttle_allows(const AuthThrottle& throttle, std::uint32_t address, std::uint64_t now);
// It failed at `now`.
void auth_throttle_failed(AuthThrottle& throttle, std::uint32_t address, std::uint64_t now);
// It proved the key.
void auth_throttle_passed(AuthThrottle& throttle, std::uint32_t address);
