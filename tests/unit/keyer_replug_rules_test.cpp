// When the Windows program tries to attach a keyer whose COM port failed: what the port
// probe's result says, and how tries at a port whose keyer does not answer are spaced.
#include "windows/rules/keyer_replug_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KeyerReplugRules, APortThatOpensOrIsHeldIsBackAMissingOneNot) {
    const struct {
        bool opened;
        std::uint32_t error;
        bool back;
    } cases[] = {
        {true, 0, true},
        {false, 5, true},     // access denied: held, perhaps by this program's dead attachment
        {false, 32, true},    // sharing violation
        {false, 31, true},    // general failure
        {false, 121, true},   // semaphore time-out
        {false, 2, false},    // file not found: the adapter is still out
        {false, 3, false},    // path not found
        {false, 21, false},   // not ready
        {false, 123, false},  // invalid name
    };
    for (const auto& c : cases) EXPECT_EQ(keyer_port_back(c.opened, c.error), c.back) << c.opened << " " << c.error;
}

// The ticks (0, 1, 2 ... each 2 s) at which a try is made, with the port there or missing
// at each tick and every try answered or not.
std::vector<int> tries(KeyerReplug& replug, int ticks, bool (*back_at)(int), bool (*answered_at)(int)) {
    std::vector<int> at;
    for (int tick = 0; tick < ticks; ++tick) {
        if (!keyer_replug_due(replug, back_at(tick))) continue;
        at.push_back(tick);
        keyer_replug_tried(replug, answered_at(tick));
    }
    return at;
}

bool always(int) { return true; }
bool never(int) { return false; }

TEST(KeyerReplugRules, AKeyerThatDoesNotAnswerIsTriedAtWideningSpacesUpToThirtySeconds) {
    KeyerReplug replug;
    // 2 s, 4 s, 8 s, 16 s, then 30 s between tries.
    EXPECT_EQ(tries(replug, 61, always, never), (std::vector<int>{0, 1, 3, 7, 15, 30, 45, 60}));
}

TEST(KeyerReplugRules, APortPulledAgainIsTriedAtOnceWhenItIsBack) {
    KeyerReplug replug;
    // Back at 0 to 9 (tries at 0, 1, 3, 7), out at 10 and 11, back from 12 on.
    EXPECT_EQ(tries(replug, 20, [](int t) { return t < 10 || t >= 12; }, never),
              (std::vector<int>{0, 1, 3, 7, 12, 13, 15, 19}));
}

TEST(KeyerReplugRules, AKeyerThatAnsweredStartsTheSpacingAfresh) {
    KeyerReplug replug;
    // The try at 3 finds the keyer answering; its port fails again at once: the tries after
    // it are spaced as from the first.
    EXPECT_EQ(tries(replug, 12, always, [](int t) { return t == 3; }), (std::vector<int>{0, 1, 3, 4, 5, 7, 11}));
    // A missing port is never tried, however long it stays out.
    KeyerReplug out;
    EXPECT_EQ(tries(out, 100, never, never), std::vector<int>{});
}

}  // namespace
