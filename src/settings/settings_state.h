// The settings subsystem's program state beside the settings record (whose layout is the
// config file's, so nothing is added to it): where the config file is, whether a foreign
// file there could not be kept, and the COM ports the setup dialog offers. Window thread.
#pragma once

#include "settings/setup_ports.h"

#include <cstddef>

// Room for the config file's whole path, its terminating zero included: the longest
// path a front end hands out for it (the Windows program checks its own limit fits).
inline constexpr std::size_t config_path_size = 260;

struct SettingsState {
    // The config file: beside the executable, or where the front end says.
    char config_path[config_path_size] = {};
    // Set while the config file on disk holds no settings of ours and no copy of it could
    // be kept: every save tries again to keep it first, and writes nothing while it cannot.
    bool file_unkept = false;
    SetupPortNumbers setup_ports = {{}, 0, -1};
};

extern SettingsState settings_state;

// The record as at program start, but for the config path: a front end sets that once at
// start-up (a test, before it loads or saves), so it is kept. For a fresh start in the tests.
void settings_state_reset();
