// The native stand-in for the player's thread: records each start and runs nothing,
// so a test drives the player one step at a time (or on a thread of its own).
#pragma once

#include <mutex>
#include <vector>

struct FakeSenderThreads {
    std::mutex lock;           // starts may come from the keyer reader's thread
    std::vector<int> started;  // the argument of every start, in order
    bool refuse = false;       // answer the next starts as a system without threads
    void reset();
    std::vector<int> take();   // the starts so far, under the lock; the list starts again
};

extern FakeSenderThreads fake_sender_threads;
