/*
 * Hands work from other threads to the main thread. A caller queues a pointer to a record on its
 * own stack, writes a byte to a pipe and sleeps until the main thread has run the call and set
 * `done`. calls_lock guards both queue and flags; main_thread_init must run first.
 */
#include "linux/main_thread.h"

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

struct Call {
    const std::function<void()>* call;
    bool done;
};

std::thread::id main_id;
int wake_pipe[2] = {-1, -1};
std::mutex calls_lock;
std::condition_variable call_done;
std::deque<Call*> calls;

void poke() {
    const char byte = 1;
    // A full pipe already wakes the loop: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
}

}  // namespace

bool main_thread_init() {
    main_id = std::this_thread::get_id();
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    return true;
}

bool on_main_thread() { return std::this_thread::get_id() == main_id; }

void run_on_main(const std::function<void()>& call) {
    if (on_main_thread()) {
        call();
        return;
    }
    Call waiting{&call, false};
    std::unique_lock guard(calls_lock);
    calls.push_back(&waiting);
    poke();
    call_done.wait(guard, [&] { return waiting.done; });
}

int main_thread_wake_fd() { return wake_pipe[0]; }

void main_thread_poke() { poke(); }

void main_thread_serve() {
    char bytes[64];
    // Drained before the queue is read: a byte written later keeps the fd readable, so a call
    // queued late still wakes the next poll.
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    for (;;) {
        Call* next;
        {
            std::lock_guard guard(calls_lock);
            if (calls.empty()) return;
            next = calls.front();
            calls.pop_front();
        }
        (*next->call)();
        {
            std::lock_guard guard(calls_lock);
            // Once the lock is released the waiter may return, and `next` lies on its stack:
            // nothing may touch it after this block.
            next->done = true;
        }
        call_done.notify_all();
    }
}

void main_thread_wait(int ms) {
    pollfd wake{wake_pipe[0], POLLIN, 0};
    poll(&wake, 1, ms);
    main_thread_serve();
}
