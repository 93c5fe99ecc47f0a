#pragma once
// The simulator's main loop: pty on one side, line commands on the other.
#include <string>

#include "keyer_sim/keyer.h"
#include "keyer_sim/pty.h"

namespace keyer_sim {

struct ServeOptions {
    std::string log_path;     // append every host byte here as hex, if set
    bool read_stdin = true;   // false: serve the pty only (run in the background)
};

// Serve until `quit`, end of the command input, or SIGINT/SIGTERM. Returns the exit code.
int serve(Keyer& k, KeyerPty& pty, const ServeOptions& options);

}  // namespace keyer_sim
