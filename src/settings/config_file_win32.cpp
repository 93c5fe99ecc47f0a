// The config file on Windows: whole-image reads, and saves that never leave a torn file.
#include "settings/config_file.h"

#include <windows.h>

#include <cstdio>

ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got) {
    *got = 0;
    // Sharing for reading only makes the open fail while another program has the file open for
    // writing.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ConfigRead::cannot_open;
    DWORD read = 0;
    const BOOL ok = ReadFile(file, out, static_cast<DWORD>(size), &read, nullptr);
    CloseHandle(file);
    if (!ok) return ConfigRead::read_failed;
    *got = read;
    return ConfigRead::ok;
}

bool config_file_replace(const char* path, const void* data, std::size_t size) {
    // A read-only config file is the operator's wish that it stays as it is.
    const DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the read-only one included, so without the first
    // test a missing file would be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;

    char temporary[MAX_PATH + 8];
    // snprintf returns the length it wanted, so 268 or more means a cut name; a path of 263
    // characters still fits.
    if (std::snprintf(temporary, sizeof temporary, "%s.new", path) >= static_cast<int>(sizeof temporary))
        return false;
    const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as failure, and the flush precedes the move so that the old file gives
    // way only to flushed data.
    const bool complete = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
                          written == size && FlushFileBuffers(file);
    // Opened without sharing, the temporary file must be closed before it can be moved or deleted.
    CloseHandle(file);
    if (!complete || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
        return false;
    }
    return true;
}
