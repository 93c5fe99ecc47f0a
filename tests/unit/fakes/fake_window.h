// The native stand-in for the main window: records what the station code showed.
#pragma once

#include "station/main_window.h"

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
    std::map<int, std::string> texts;  // controls and panes alike
    std::map<int, std::vector<std::string>> set_texts;  // every text each control was given
    std::map<int, bool> enabled;
    std::vector<ShownBox> boxes;
    std::vector<unsigned> sleeps;
    int focus_requests = 0;
    std::uint64_t now_ms = 0;  // what clock_ms answers: time moves only when a test says
    std::uint64_t now_extra_us = 0;  // clock_us: now_ms, and this many microseconds past it
    // Runs in place of the real pause when set (a deterministic driver lets time pass
    // there: the writer runs while the window thread or a player sleeps).
    std::function<void(unsigned ms)> on_sleep;

    std::string text(int id);
    int count_text(int id, const std::string& text);  // how often control `id` was given `text`
    std::vector<ShownBox> shown_boxes();
    void reset();
};

extern FakeWindow fake_window;
