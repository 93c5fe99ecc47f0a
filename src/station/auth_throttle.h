// A keyed Server's memory of addresses whose stations failed to prove the link key: each
// failure shuts that address out for a while, twice as long after each further failure
// (1 s, 2 s, 4 s ... at most a minute), so a wrong key or a guesser gets few tries. A
// station that proves the key clears its address.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t auth_throttle_first_ms = 1000;
inline constexpr std::uint64_t auth_throttle_longest_ms = 60000;
inline constexpr int auth_throttle_slots = 32;

struct AuthThrottle {
    struct Entry {
        std::uint32_t address = 0;  // network order; 0: free
        unsigned failures = 0;
        std::uint64_t until = 0;    // shut out before this
        std::uint64_t last = 0;     // the last failure, for the oldest-first reuse
    };
    Entry entries[auth_throttle_slots];
};

// Whether a station from `address` may try at `now`.
bool auth_throttle_allows(const AuthThrottle& throttle, std::uint32_t address, std::uint64_t now);
// It failed at `now`.
void auth_throttle_failed(AuthThrottle& throttle, std::uint32_t address, std::uint64_t now);
// It proved the key.
void auth_throttle_passed(AuthThrottle& throttle, std::uint32_t address);
