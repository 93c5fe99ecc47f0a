// The native stand-in for the keying watch (station/keying_watch.h): it passes every look
// to the test that set `on_ask` (the station-sequence rig, a fuzz target), else nothing.
#pragma once

#include "station/keying_watch.h"

#include <cstdint>
#include <functional>

struct FakeKeyingWatch {
    std::function<void(KeyingAsked what, const std::uint8_t* bytes, int n, int answer)> on_ask;
    void reset() { on_ask = nullptr; }
};

extern FakeKeyingWatch fake_keying_watch;
