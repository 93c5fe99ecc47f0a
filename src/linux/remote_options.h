// The command line of lonvar-remote: which config file, which serial device, which
// ControlPoint addresses a Server lets in.
#pragma once

#include "linux/remote_allow.h"

#include <string>
#include <vector>

struct RemoteOptions {
    std::string config_path = "lonvar.cfg";  // in the working folder, as the exe keeps it beside itself
    std::string port_device;                 // the keyer's serial device, e.g. /dev/ttyUSB0
    std::vector<AllowRule> allow;            // empty: every address may connect
    // Timed paddle contacts from a Lonvar ControlPoint: played out after a delay adapted
    // to the link (true, 0), after a fixed delay (true, ms), or relayed as they come (false).
    bool paddle_playout = true;
    int paddle_delay_ms = 0;
    std::string key_file;                    // the link key; empty: lonvar.key beside the config file
    std::string new_key;                     // --new-key: write a fresh key file here and end
    bool help = false;
    bool version = false;
};

// Parse argv[1..argc-1]. On failure returns false with `error` set to one line saying what
// is wrong (no program name, no line end). --help and --version need no --port.
bool remote_parse_options(int argc, const char* const* argv, RemoteOptions* options, std::string* error);

// The text printed by --help.
const char* remote_usage();
