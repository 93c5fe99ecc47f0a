// The native tests read and write real config files in a test folder with lonvar-remote's
// own config file layer (src/linux/config_file_posix.cpp); these faults reach it through
// the POSIX calls table.
#pragma once

struct ConfigFileFaults {
    int open_error = 0;        // an errno: the file exists but opening it for reading fails so
                               // (the tests run as root, whom permissions never stop)
    bool read_fails = false;   // the file opens, but reading it fails
    bool write_fails = false;  // the temporary copy cannot be written completely
    bool keep_fails = false;   // no copy of the file can be kept (a full disk, say)
};

extern ConfigFileFaults config_file_faults;
