// The config file on Windows: whole-image reads, saves that never leave a torn file, and
// a copy of a foreign file kept before the defaults replace it.
#include "settings/config_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The system's text for an error code, trimmed of the line break it ends with.
void describe(DWORD error, ConfigFileReason* reason) {
    char* text = reason->text;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof reason->text, nullptr);
    std::size_t end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    text[end] = 0;
    if (end == 0) std::snprintf(text, sizeof reason->text, "Error %lu", static_cast<unsigned long>(error));
}

bool temporary_beside(const char* path, char (&out)[MAX_PATH + 8]) {
    return std::snprintf(out, sizeof out, "%s.new", path) < static_cast<int>(sizeof out);
}

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got,
                            ConfigFileReason* reason) {
    *got = 0;
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (missing(error)) return ConfigRead::missing;
        describe(error, reason);
        return ConfigRead::cannot_open;
    }
    DWORD read = 0;
    const BOOL ok = ReadFile(file, out, static_cast<DWORD>(size), &read, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        describe(error, reason);
        return ConfigRead::read_failed;
    }
    *got = read;
    return ConfigRead::ok;
}

bool config_file_replace(const char* path, const void* data, std::size_t size) {
    // A read-only config file is the operator's wish that it stays as it is.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;

    char temporary[MAX_PATH + 8];
    if (!temporary_beside(path, temporary)) return false;
    const HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool complete = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
                          written == size && FlushFileBuffers(file);
    CloseHandle(file);
    if (!complete || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
        return false;
    }
    return true;
}

bool config_file_keep_copy(const char* path, const char* copy_path, ConfigFileReason* reason) {
    char temporary[MAX_PATH + 8];
    if (!temporary_beside(copy_path, temporary)) {
        describe(ERROR_FILENAME_EXCED_RANGE, reason);
        return false;
    }
    const HANDLE source = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (missing(error)) return true;  // nothing left to lose
        describe(error, reason);
        return false;
    }
    const HANDLE copy = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        describe(GetLastError(), reason);
        CloseHandle(source);
        return false;
    }

    // The whole file, however long: the copy is all that is left of it once the
    // defaults are saved.
    DWORD error = ERROR_SUCCESS;
    char block[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source, block, sizeof block, &read, nullptr)) {
            error = GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_READ_FAULT;
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!WriteFile(copy, block, read, &written, nullptr) || written != read) {
            error = GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_HANDLE_DISK_FULL;
            break;
        }
    }
    // On disk before the config file is replaced, so no crash can leave neither.
    if (error == ERROR_SUCCESS && !FlushFileBuffers(copy)) error = GetLastError();
    CloseHandle(copy);
    CloseHandle(source);
    if (error == ERROR_SUCCESS &&
        !MoveFileExA(temporary, copy_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        DeleteFileA(temporary);
        describe(error, reason);
        return false;
    }
    return true;
}
