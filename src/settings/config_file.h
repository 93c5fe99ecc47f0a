// The config file on disk: whole-image reads, safe replacement, and a kept copy.
//
// Defined for the program in config_file_win32.cpp, and for lonvar-remote and the native
// tests in config_file_posix.cpp; the rules of loading and saving live in settings.cpp.
#pragma once

#include <cstddef>

enum class ConfigRead {
    ok,           // the file was opened and read; `*got` bytes arrived (maybe fewer than asked)
    missing,      // there is no file by that name: a first run
    cannot_open,  // the file is there but cannot be opened for reading (another program
                  // holds it, access denied, a folder by that name)
    read_failed,  // opened, but the read operation itself failed
};

// Why a call below failed, in the system's own words (one line, no line break at the end).
struct ConfigFileReason {
    char text[256];
};

// Read at most `size` bytes from the start of the file at `path`. For `cannot_open` and
// `read_failed`, `reason` says why.
ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got,
                            ConfigFileReason* reason);

// Replace the file at `path` with exactly these bytes. The new image is written to a
// temporary file beside it first and moved over the old file only once complete, so a
// failed save never leaves a truncated file behind. Returns false when nothing could be
// stored (read-only file, unwritable folder, disk full).
bool config_file_replace(const char* path, const void* data, std::size_t size);

// Copy every byte of the file at `path` to `copy_path`, replacing an older copy there.
// The copy is written beside its place first and moved there only once complete, so a
// failed copy leaves an older one as it was. True when the copy is in place, or when
// there is no file at `path` to copy; false, with `reason`, when it could not be made.
bool config_file_keep_copy(const char* path, const char* copy_path, ConfigFileReason* reason);
