// How long a Client waits before it connects again: 1 s after the first failure, twice
// as long after each further one, never more than 60 s; back to 1 s once a link was up.
#pragma once

struct ReconnectPause {
    unsigned next_ms = 1000;
};

inline constexpr unsigned reconnect_first_ms = 1000;
inline constexpr unsigned reconnect_longest_ms = 60000;

// The pause before the next attempt; the one after it will be twice as long (up to 60 s).
unsigned reconnect_pause_take(ReconnectPause& pause);

// A link came up: the next pause is short again.
void reconnect_pause_link_up(ReconnectPause& pause);
