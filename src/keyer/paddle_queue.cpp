// The paddle queue: contact changes from the peer on their way to the keyer's paddle
// register, each in turn, under the queue's small lock.
#include "keyer/keyer_link.h"

void paddle_queue_put(std::uint8_t contacts) {
    PaddleQueue& queue = keyer_link.paddles;
    SpinLock guard(queue.lock);
    // Full (the writer has stalled for a long while): the newest change replaces the last
    // one waiting, so the keyer still ends with the contacts as they are now.
    if (queue.count == paddle_queue_size) --queue.count;
    queue.contacts[queue.count++] = contacts;
    keyer_link.paddle_requested = contacts;
}

void paddle_queue_empty() {
    PaddleQueue& queue = keyer_link.paddles;
    SpinLock guard(queue.lock);
    queue.count = 0;
}

std::size_t paddle_queue_take(std::uint8_t* out) {
    PaddleQueue& queue = keyer_link.paddles;
    SpinLock guard(queue.lock);
    const std::size_t n = queue.count;
    for (std::size_t i = 0; i < n; ++i) out[i] = queue.contacts[i];
    queue.count = 0;
    return n;
}
