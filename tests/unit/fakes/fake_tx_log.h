// The native stand-in for the transmit log (station/tx_log.h): it keeps every ended
// transmission and every time-out the station said.
#pragma once

#include "station/tx_log.h"

#include <vector>

struct FakeTxLog {
    std::vector<TxEntry> entries;
    std::vector<unsigned> timeouts;  // the limits said
    void reset() {
        entries.clear();
        timeouts.clear();
    }
};

extern FakeTxLog fake_tx_log;
