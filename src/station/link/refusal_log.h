// Refused connections are logged, but a flood of connects must not flood the log (nor the
// disk a service's journal fills): the first refusal of a burst is logged, later ones are
// counted, and the count is told in one line once refusal_log_window_ms has passed.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t refusal_log_window_ms = 10000;

struct RefusalLog {
    bool open = false;              // a window runs: refusals are counted, not logged
    std::uint64_t window_start = 0;
    unsigned held = 0;              // refusals counted in it
};

// A refusal at `now`: true when it is to be logged (and a window starts), false when it
// was counted.
bool refusal_log_take(RefusalLog& log, std::uint64_t now);

// At `now`, once the window has passed: how many refusals were counted in it (the caller
// logs that, when not 0), and the next refusal is logged again. 0 while it runs.
unsigned refusal_log_held(RefusalLog& log, std::uint64_t now);
