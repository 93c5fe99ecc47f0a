// The station's clock and pause on Linux (station/clock.h).
#include "station/clock.h"

#include "linux/monotonic.h"

#include <cerrno>
#include <ctime>

// Pauses with nanosleep and reads CLOCK_MONOTONIC, so setting the wall clock shifts neither
// reading.
void sleep_ms(unsigned ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal leaves the unslept time in pause, so the next round sleeps only that.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

std::uint64_t clock_ms() { return monotonic_ms(); }

std::uint64_t clock_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec / 1000);
}

