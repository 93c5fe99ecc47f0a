/*
 * Swaps console_links for a table of lambdas that write each request down as text and return a
 * scripted answer. Keyer requests and peer sends share one list, so a test can check their order
 * across both. install must run before the code under test, and uninstall afterwards puts the
 * program's links back.
 */
#include "fakes/console_recorder.h"

#include "station/console.h"

#include <cstdio>

ConsoleRecorder recorder;

namespace {

int note(const std::string& call) {
    std::lock_guard guard(recorder.lock);
    recorder.calls.push_back(call);
    return recorder.keyer_answer;
}

std::string with(const char* name, unsigned value) { return std::string(name) + " " + std::to_string(value); }

// The entries are matched to the members of ConsoleLinks by position, so their order matters.
const ConsoleLinks recording = {
    [](std::uint8_t byte) { return note(with("queue", byte)); },
    [](const std::uint8_t* bytes, int n) {
        // One entry per byte, so a whole item reads like its bytes queued in order.
        int answer = 0;
        // The answer is that of the last byte; with n of 0 nothing is recorded and the answer is
        // 0.
        for (int i = 0; i < n; ++i) answer = note(with("queue", bytes[i]));
        return answer;
    },
    [] { return note("backspace"); },
    [] { return note("clear"); },
    [](std::uint8_t wpm) { return note(with("speed", wpm)); },
    [](int on) { return note(with("pause", static_cast<unsigned>(on))); },
    [](int on) { return note(with("tune", static_cast<unsigned>(on))); },
    [](std::uint8_t code, std::uint8_t value, std::uint8_t value2, const std::uint8_t* payload) {
        // The console and the player send one value and nothing else.
        if (value2 != 0 || payload != nullptr) return note("peer with extra bytes");
        // keyer_answer is dropped here: a refusing keyer does not make the peer refuse.
        note(with("peer", code) + " " + std::to_string(value));
        return 20;  // the whole packet went out
    },
};

}  // namespace

void ConsoleRecorder::install() {
    std::lock_guard guard(lock);
    calls.clear();
    keyer_answer = 0;
    console_links = recording;
}

void ConsoleRecorder::uninstall() { console_links = console_links_of_program(); }

std::vector<std::string> ConsoleRecorder::take() {
    std::lock_guard guard(lock);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

std::vector<std::uint8_t> ConsoleRecorder::queued() {
    std::lock_guard guard(lock);
    std::vector<std::uint8_t> out;
    // Unlike take, this leaves the list as it is. "queue 67" yields 67, the text after the six
    // characters of the prefix.
    for (const std::string& call : calls)
        if (call.rfind("queue ", 0) == 0) out.push_back(static_cast<std::uint8_t>(std::stoi(call.substr(6))));
    return out;
}
