/*
 * Fills the shared relay_keyer table with lambdas that turn a request into a line of text and
 * append it to one list under one lock. A test calls relay_keyer_record first, collects the lines
 * with relay_keyer_taken and finishes with relay_keyer_restore, because the table stays replaced
 * until then.
 */
#include "fakes/fake_relay_keyer.h"

#include "station/relay_keyer.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex lock;
std::vector<std::string> requests;

// The 0 is what the requests with a result answer; "message" and "release" drop it.
int note(const std::string& request) {
    std::lock_guard guard(lock);
    requests.push_back(request);
    return 0;
}

std::string with(const char* name, int value) { return std::string(name) + " " + std::to_string(value); }

// Goes through the block in memory order, so the text follows the struct's layout; a byte of 4
// adds " 04".
std::string block_text(const KeyerDefaults& block) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
    std::string text = "defaults";
    for (std::size_t i = 0; i < sizeof block; ++i) {
        // A space, two digits and the closing zero fill this exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace

void relay_keyer_record() {
    {
        std::lock_guard guard(lock);
        requests.clear();
    }
    relay_keyer = {
        [](const std::uint8_t* bytes, int n) {
            std::string text = "queue";
            for (int i = 0; i < n; ++i) text += " " + std::to_string(bytes[i]);
            return note(text);
        },
        [](const KeyerDefaults& block) { return note(block_text(block)); },
        [](std::uint8_t wpm) { return note(with("speed", wpm)); },
        [](int on) { return note(with("pause", on)); },
        [](int on) { return note(with("tune", on)); },
        []() { return note("clear"); },
        []() { return note("backspace"); },
        [](std::uint8_t contacts) { return note(with("paddle", contacts)); },
        [](std::uint8_t pins) { return note(with("pins", pins)); },
        [](int n) { note(with("message", n)); },
        []() { note("release"); },
    };
}

void relay_keyer_restore() { relay_keyer = relay_keyer_of_program(); }

std::vector<std::string> relay_keyer_taken() {
    std::lock_guard guard(lock);
    std::vector<std::string> taken;
    taken.swap(requests);
    return taken;
}
