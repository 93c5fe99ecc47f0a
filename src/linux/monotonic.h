// Milliseconds of the monotonic clock: deadlines of the main loop, never the wall clock.
#pragma once

#include <cstdint>
#include <ctime>

inline std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}
