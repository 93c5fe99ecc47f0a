/*
 * The first refusal opens a counting window, which stays open until refusal_log_held is called
 * after its time.
 */
#include "station/link/refusal_log.h"

bool refusal_log_take(RefusalLog& log, std::uint64_t now) {
    if (log.open) {
        ++log.held;
        return false;
    }
    log.open = true;
    log.window_start = now;
    return true;
}

unsigned refusal_log_held(RefusalLog& log, std::uint64_t now) {
    if (!log.open || now - log.window_start < refusal_log_window_ms) return 0;
    // Read before the reset wipes it.
    const unsigned held = log.held;
    log = RefusalLog{};
    return held;
}
