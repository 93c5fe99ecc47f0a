#pragma once
// The pseudo-terminal the keyer hangs on: the host opens the slave side as
// its serial port, the simulator keeps the master.
#include <string>

namespace keyer_sim {

struct KeyerPty {
    int master = -1;
    std::string slave_path;
};

// Open a pty whose slave is in raw mode, so every byte passes untouched in
// both directions. The slave is opened once and closed again here: from then
// on the master reports a hang-up exactly while no host holds the slave open.
// Returns false and fills `error` on failure.
bool pty_open(KeyerPty& pty, std::string& error);

// Whether a host holds the slave open now (the master shows no hang-up).
bool pty_host_present(const KeyerPty& pty);

void pty_close(KeyerPty& pty);

}  // namespace keyer_sim
