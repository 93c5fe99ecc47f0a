// Records what the console and the message player ask of the keyer and the peer, in
// one list and in order, e.g. "queue 43", "speed 20", "peer 35 67" (code, value).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ConsoleRecorder {
    std::mutex lock;
    std::vector<std::string> calls;
    int keyer_answer = 0;  // what every keyer request returns (-9: no keyer attached)

    // Put the recorders in place of the real keyer requests and peer_send.
    void install();
    // Put the real ones back.
    void uninstall();
    std::vector<std::string> take();  // the calls so far; the list starts again
    // The keyer bytes queued so far, in order.
    std::vector<std::uint8_t> queued();
};

extern ConsoleRecorder recorder;
