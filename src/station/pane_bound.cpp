/*
 * Works out how much old text makes room for new.
 */
#include "station/pane_bound.h"

int pane_cut(int length, int adding) {
    if (length + adding <= pane_limit) return 0;
    // Holding 29990 and adding 20 drops 10010, which leaves 20000 after the append.
    const int drop = length + adding - pane_keep;
    return drop < length ? drop : length;
}
