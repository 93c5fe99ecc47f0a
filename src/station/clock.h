// The station's clock and its pause. Each front end provides them (the native tests'
// fake lets time pass only when a test says).
#pragma once

#include <cstdint>

// Block the calling thread for `ms` milliseconds.
void sleep_ms(unsigned ms);

// Milliseconds of a clock that only runs forward (never the wall clock): the link's
// silence and keep-alive deadlines are measured on it.
std::uint64_t clock_ms();
// The same clock in microseconds: paddle contacts are stamped and played out on it.
std::uint64_t clock_us();
