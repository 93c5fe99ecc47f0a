// The pause before a Client connects again.
#include "station/link/reconnect_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes pause by reference, so a later call on the same object continues the sequence where this
// one stopped.
std::vector<unsigned> take(ReconnectPause& pause, int n) {
    std::vector<unsigned> pauses;
    for (int i = 0; i < n; ++i) pauses.push_back(reconnect_pause_take(pause));
    return pauses;
}

TEST(RemoteReconnect, DoublesFromOneSecondUpToAMinute) {
    ReconnectPause pause;
    // Doubling 32000 would give 64000, so the limit of 60000 applies from the seventh pause on.
    EXPECT_EQ(take(pause, 10),
              (std::vector<unsigned>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000}));
}

TEST(RemoteReconnect, ALinkThatCameUpMakesTheNextPauseShortAgain) {
    ReconnectPause pause;
    // Five takes reach 16000; without the link coming up the next would be 32000.
    take(pause, 5);
    reconnect_pause_link_up(pause);
    EXPECT_EQ(take(pause, 3), (std::vector<unsigned>{1000, 2000, 4000}));
}

TEST(RemoteReconnect, TheWindowsClientWaitsHalfAMinuteAtMost) {
    ReconnectPause pause;
    pause.longest_ms = 30000;
    EXPECT_EQ(take(pause, 7), (std::vector<unsigned>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
}

}  // namespace
