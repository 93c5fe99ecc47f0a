// The native config file: real files in a test folder, with failures on demand.
#pragma once

struct ConfigFileFaults {
    bool read_fails = false;   // the file opens, but reading it fails
    bool write_fails = false;  // the temporary copy cannot be written completely
};

extern ConfigFileFaults config_file_faults;
