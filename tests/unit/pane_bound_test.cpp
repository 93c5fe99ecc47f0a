#include "station/pane_bound.h"

#include <gtest/gtest.h>

namespace {

TEST(PaneBound, CutsTheOldestTextOnlyPastTheBound) {
    struct Case {
        int length, adding, cut;
    };
    const Case cases[] = {
        {0, 1, 0},
        {29999, 1, 0},          // exactly at the bound: nothing goes
        {30000, 1, 10001},      // one past: back to what is kept, with the new text
        {25000, 6000, 11000},
        {100, 40000, 100},      // text longer than the bound: everything old goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pane_cut(c.length, c.adding), c.cut) << c.length << " + " << c.adding;
        if (c.cut != 0 && c.adding <= pane_keep) EXPECT_EQ(c.length - c.cut + c.adding, pane_keep);
    }
}

}  // namespace
