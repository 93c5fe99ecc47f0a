// The native stand-in for the station's front end and clock: records what the station
// told it, by what it is (the keyer's status, the log, the speed), and lets time pass
// only when a test says.
#pragma once

#include "station/clock.h"
#include "station/view.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ShownBox {
    std::string text;
    std::string caption;
    BoxOwner owner;
};

struct FakeWindow {
    std::mutex lock;
    std::map<Shown, std::string> texts;  // texts and panes alike
    std::map<Shown, std::vector<std::string>> set_texts;  // every text each was shown
    std::map<Shown, bool> enabled;
    std::vector<ShownBox> boxes;
    std::vector<unsigned> sleeps;
    int focus_requests = 0;
    std::uint64_t now_ms = 0;  // what clock_ms answers: time moves only when a test says
    std::uint64_t now_extra_us = 0;  // clock_us: now_ms, and this many microseconds past it
    // Runs in place of the real pause when set (a deterministic driver lets time pass
    // there: the writer runs while the window thread or a player sleeps).
    std::function<void(unsigned ms)> on_sleep;

    std::string text(Shown what);
    int count_text(Shown what, const std::string& text);  // how often `what` was shown `text`
    std::vector<ShownBox> shown_boxes();
    void reset();
};

extern FakeWindow fake_window;
