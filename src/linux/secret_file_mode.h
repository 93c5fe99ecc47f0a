// A file that holds link keys (a key file, the operators file) is refused unless only its
// owner may change it and nobody but its owner and its group may read it: no write bit
// for the group or others, no read bit for others (mode 600, or 640 for a file the
// service's group reads). Its owner must be the user lonvar-remote runs as, or root, and
// it must be a regular file (a link to one counts as that file). Through the calls table
// (linux/posix_calls.h).
#pragma once

#include <string>

// True when `path` may hold keys; else false with `error` saying why and the command
// that mends it ("... run: chmod 600 FILE"). A file that is not there is for the caller
// to report: true with `missing` set.
bool secret_file_mode_ok(const std::string& what, const std::string& path, bool* missing, std::string* error);
