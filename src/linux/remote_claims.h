// One lonvar-remote per config file and per keyer device: each is claimed at start, for
// the whole run, by a lock that the system lets go of when the process ends (however it
// ends: no stale lock after a crash or SIGKILL). A second lonvar-remote on the same file
// would overwrite the first one's saves; two on one keyer would key one transmitter from
// two links.
#pragma once

#include <string>

// Claim the config file (through its lock file, `config_path` + ".lock", which stays
// beside it: the file itself is replaced by every save) and the keyer device (through
// lonvar-remote.device-MAJOR-MINOR.lock in the folder below, named by its device number).
// False, with `error` naming what is held and by whom, when another process holds either.
// A lock file that cannot be made (a read-only folder) is no claim, and `note` says so.
bool remote_claim(const std::string& config_path, const std::string& device, std::string* error, std::string* note);

// Where the keyer devices' lock files are: /run/lock, the system's folder for them.
extern const char* remote_claims_device_folder;

// Let go of both claims (for tests; the process's end does it otherwise).
void remote_claims_release();
