/*
 * Answers a thread start with 1 after noting its argument, or with 0 and no note while refuse is
 * set; the function passed in is ignored.
 */
#include "fakes/fake_sender_thread.h"

#include "messages/sender_thread.h"

FakeSenderThreads fake_sender_threads;

void FakeSenderThreads::reset() {
    std::lock_guard guard(lock);
    started.clear();
    refuse = false;
}

std::vector<int> FakeSenderThreads::take() {
    std::lock_guard guard(lock);
    std::vector<int> taken;
    taken.swap(started);
    return taken;
}

int sender_thread_start(void (*)(int), int argument) {
    std::lock_guard guard(fake_sender_threads.lock);
    if (fake_sender_threads.refuse) return 0;
    fake_sender_threads.started.push_back(argument);
    return 1;
}
