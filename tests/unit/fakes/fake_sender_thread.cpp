#include "fakes/fake_sender_thread.h"

#include "messages/sender_thread.h"

FakeSenderThreads fake_sender_threads;

void FakeSenderThreads::reset() {
    started.clear();
    refuse = false;
}

int sender_thread_start(void (*)(int), int argument) {
    if (fake_sender_threads.refuse) return 0;
    fake_sender_threads.started.push_back(argument);
    return 1;
}
