// A small lock held for a scope, for state that threads change a few words at a time
// (the keyer's SendRing and paddle queue, the station's record of transmissions): the
// holder never sleeps or waits on anything under it, so the others spin for a moment.
#pragma once

#include <atomic>

struct SpinLock {
    explicit SpinLock(std::atomic_flag& flag) : flag(flag) {
        while (flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinLock() { flag.clear(std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;
    std::atomic_flag& flag;
};
