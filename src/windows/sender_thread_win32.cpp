#include "messages/sender_thread.h"

#include <windows.h>

#include <cstdint>

namespace {

// Each thread gets its body and argument in one small record that it frees itself.
struct ThreadStart {
    void (*body)(int);
    int argument;
};

DWORD WINAPI thread_main(LPVOID parameter) {
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.body(start.argument);
    return 0;
}

}  // namespace

int sender_thread_start(void (*body)(int), int argument) {
    auto* start = new ThreadStart{body, argument};
    const HANDLE thread = CreateThread(nullptr, 0, thread_main, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return 0;
    }
    CloseHandle(thread);  // nobody waits for it: it ends with its message
    return 1;
}
