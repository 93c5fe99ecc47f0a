// The config file on disk: whole-image reads and safe replacement.
//
// Defined for the program in config_file_win32.cpp and for the native tests in
// tests/unit/fakes; the rules of loading and saving live in settings.cpp.
#pragma once

#include <cstddef>

enum class ConfigRead {
    ok,           // the file was opened and read; `*got` bytes arrived (maybe fewer than asked)
    cannot_open,  // missing, locked or otherwise not openable for reading
    read_failed,  // opened, but the read operation itself failed
};

// Read at most `size` bytes from the start of the file at `path`.
ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got);

// Replace the file at `path` with exactly these bytes. The new image is written to a
// temporary file beside it first and moved over the old file only once complete, so a
// failed save never leaves a truncated file behind. Returns false when nothing could be
// stored (read-only file, unwritable folder, disk full).
bool config_file_replace(const char* path, const void* data, std::size_t size);
