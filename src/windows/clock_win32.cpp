// The station's clock and pause on Windows (station/clock.h).
#include "station/clock.h"

#include <windows.h>

void sleep_ms(unsigned ms) { Sleep(ms); }

std::uint64_t clock_us() {
    // The performance counter: on every Windows this program runs on (GetTickCount64 is
    // missing on XP, and GetTickCount wraps after 49 days).
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

std::uint64_t clock_ms() { return clock_us() / 1000; }
