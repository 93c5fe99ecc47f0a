// A flag that poll can wait for: readable from `raise` until `lower`. The keyer loops'
// stop and abort signals, which must end a wait on the port.
#pragma once

struct WakePipe {
    int read_fd = -1;
    int write_fd = -1;
};

bool wake_pipe_make(WakePipe& pipe);
void wake_pipe_raise(WakePipe& pipe);
void wake_pipe_lower(WakePipe& pipe);
// Wait up to `ms` for the flag; true when it is raised.
bool wake_pipe_wait(const WakePipe& pipe, int ms);
