// The stored message's player thread: one short-lived thread per message, nobody waits
// for it (it ends with its message).
#include "messages/sender_thread.h"

#include <system_error>
#include <thread>

int sender_thread_start(void (*body)(int), int argument) {
    try {
        std::thread(body, argument).detach();
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}
