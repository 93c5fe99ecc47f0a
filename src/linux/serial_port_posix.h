// The keyer's serial device inside the Linux front end: shared by the port code and the
// keyer loops.
#pragma once

#include <atomic>
#include <string>

// The device to open (--port); the COM number of the settings means nothing here.
extern std::string keyer_device;

// The open device, or -1. Atomic: a fault's signal handler reads it.
extern std::atomic<int> keyer_port_fd;

// Readable when detach gives up on a writer whose transfer does not end (a keyer that
// stopped reading): the writer's transfers end then. -1 before the loops first start.
int keyer_abort_fd();
