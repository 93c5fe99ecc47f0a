/*
 * Checks Morse timing in dot units, pattern uniqueness and speed conversion by calling the
 * functions directly.
 */
#include "keyer_sim/morse.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace keyer_sim;

TEST(Morse, CharacterLengthsInDots) {
    struct Case {
        uint8_t ch;
        bool merged;
        int units;
    };
    // 'A' is dot, gap, dash, letter gap: 1+1+3+3 = 8. Merging leaves a one-dot gap, so 'E' drops
    // from 1+3 to 1+1.
    const Case cases[] = {
        {'E', false, 4},  {'T', false, 6},  {'A', false, 8},   {'e', false, 4},
        {'0', false, 22}, {'?', false, 18}, {'E', true, 2},    {' ', false, 4},
        {' ', true, 4},   {'#', false, 0},  {0x1F, false, 0},  {0xC5, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(morse_units(c.ch, c.merged), c.units) << "char " << int(c.ch);
}

TEST(Morse, PatternsOfEveryLetterAndDigitAreDistinct) {
    std::set<std::string> seen;
    for (char ch : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        const char* p = morse_pattern(static_cast<uint8_t>(ch));
        // Must stop here on null, since building a std::string from it is undefined.
        ASSERT_NE(p, nullptr) << ch;
        EXPECT_TRUE(seen.insert(p).second) << ch << " repeats " << p;
    }
}

TEST(Morse, DotLengthFollowsParis) {
    // 1200000 / 20 = 60000 microseconds.
    EXPECT_EQ(dot_length_us(20), 60000);
    EXPECT_EQ(dot_length_us(12), 100000);
    EXPECT_EQ(dot_length_us(0), 1200000);  // never divides by zero
}
