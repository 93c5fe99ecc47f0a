/*
 * Keeps a flag in a pipe: any unread byte means raised, and lowering drains them all, so several
 * raises count as one.
 */
#include "linux/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool wake_pipe_make(WakePipe& wake) {
    if (wake.read_fd >= 0) return true;
    int fds[2];
    // Non-blocking matters at both ends: raising never stalls on a full pipe, and the draining
    // read returns once the pipe is empty.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    wake.read_fd = fds[0];
    wake.write_fd = fds[1];
    return true;
}

void wake_pipe_raise(WakePipe& wake) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake.write_fd, &byte, 1);  // full: raised already
}

void wake_pipe_lower(WakePipe& wake) {
    char bytes[64];
    while (read(wake.read_fd, bytes, sizeof bytes) > 0) {
    }
}

bool wake_pipe_wait(const WakePipe& wake, int ms) {
    pollfd wait{wake.read_fd, POLLIN, 0};
    return poll(&wait, 1, ms) > 0 && (wait.revents & POLLIN) != 0;
}
