// lonvar-remote's operators file (--operators FILE, peer/operator_list.h): read at start,
// then watched, so that an operator is added, shut out or given another right within a
// second, without a restart. The file and every key file it names must pass the mode
// check (linux/secret_file_mode.h).
#pragma once

#include "peer/operator_list.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

// How often the file is looked at: a change is in force within a second.
inline constexpr std::uint64_t operators_watch_ms = 250;

struct OperatorsWatch {
    std::string path;
    // What the file looked like when it was last read (or last found unusable).
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    mode_t mode = 0;
    std::int64_t changed_ns = -1;  // the later of its modification and status change times
    std::size_t in_force = 0;      // operators of the list in force
};

// Read the file at `path` into `list`; false with `error` ("FILE:LINE: why", or the file's
// mode) when it cannot be used. `watch` remembers what was read.
bool remote_operators_read(OperatorsWatch& watch, OperatorList* list, std::string* error);

enum class OperatorsLook {
    same,       // not changed since it was read
    changed,    // changed and read: `list` is the new one
    unusable,   // changed, and cannot be used now: `error` says why; the list in force stays
};
OperatorsLook remote_operators_look(OperatorsWatch& watch, OperatorList* list, std::string* error);
