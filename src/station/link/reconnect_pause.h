// How long a Client waits before it connects again: 1 s after the first failure, twice
// as long after each further one, never more than its longest pause (lonvar-remote a
// minute, lonvar.exe half a minute); back to 1 s once a link was up.
#pragma once

inline constexpr unsigned reconnect_first_ms = 1000;
inline constexpr unsigned reconnect_longest_ms = 60000;

struct ReconnectPause {
    unsigned next_ms = reconnect_first_ms;
    unsigned longest_ms = reconnect_longest_ms;
};

// The pause before the next attempt; the one after it will be twice as long (up to the
// longest).
unsigned reconnect_pause_take(ReconnectPause& pause);

// A link came up: the next pause is short again.
void reconnect_pause_link_up(ReconnectPause& pause);
