// The config file on POSIX, with the same whole-image, safe-replace and kept-copy rules
// as the program's: the native tests read and write real files.
#include "fakes/config_file_posix.h"

#include "settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Reads, replaces and copies files through stdio, while config_file_faults makes chosen steps
// fail. Replacing and copying both build the new content in a sibling file with ".new" appended
// and rename it over the target only after it was written and closed without error, so a failed
// attempt leaves the target as it was. The faults stay set until a test assigns new ones, as the
// console fixture does in SetUp.
ConfigFileFaults config_file_faults;

namespace {

void describe(int error, ConfigFileReason* reason) {
    std::snprintf(reason->text, sizeof reason->text, "%s", std::strerror(error));
}

// ENOTDIR counts too: a parent in the path is a plain file, so nothing can exist below it.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Why opening the file for reading fails, as errno, or 0 when it opens.
int open_error(const char* path) {
    struct stat info;
    // stat comes first so that an injected open_error applies only to a file that exists; an
    // absent one still reports ENOENT and reads as missing.
    if (stat(path, &info) != 0) return errno;
    if (config_file_faults.open_error != 0) return config_file_faults.open_error;
    if (S_ISDIR(info.st_mode)) return EISDIR;  // Windows opens no folder as a file
    return 0;
}

}  // namespace

// *got stays 0 unless the result is ok, and reason is filled for cannot_open and read_failed but
// not for missing. At most size bytes are read: a 10-byte file with size 4 gives ok and 4.
ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got,
                            ConfigFileReason* reason) {
    *got = 0;
    int error = open_error(path);
    std::FILE* file = error == 0 ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        if (error == 0) error = errno;
        if (missing(error)) return ConfigRead::missing;
        describe(error, reason);
        return ConfigRead::cannot_open;
    }
    const std::size_t read = std::fread(out, 1, size, file);
    // errno is saved before fclose, which may change it. The injected failure comes after a real
    // fread, so out may hold bytes even though *got says 0.
    error = std::ferror(file) != 0 ? errno : config_file_faults.read_fails ? EIO : 0;
    std::fclose(file);
    if (error != 0) {
        describe(error, reason);
        return ConfigRead::read_failed;
    }
    *got = read;
    return ConfigRead::ok;
}

bool config_file_replace(const char* path, const void* data, std::size_t size) {
    // Tests run as root, who may write anything: the write bits stand for the
    // read-only attribute, as they do under Wine.
    struct stat info;
    // rename asks for write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced. A path that does not exist yet passes.
    if (stat(path, &info) == 0 && (info.st_mode & 0222) == 0) return false;

    const std::string temporary = std::string(path) + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    // With the fault set, a size of 100 writes 50 bytes, which then fails the comparison with
    // size.
    const std::size_t wanted = config_file_faults.write_fails ? size / 2 : size;
    const bool complete = std::fwrite(data, 1, wanted, file) == size;
    // fclose flushes the buffer, so a full disk may show up only here. It runs even after a short
    // write, so the handle is not leaked.
    const bool closed = std::fclose(file) == 0;
    if (!complete || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool config_file_keep_copy(const char* path, const char* copy_path, ConfigFileReason* reason) {
    std::FILE* source = std::fopen(path, "rb");
    if (source == nullptr) {
        const int error = errno;
        // With no source there is nothing to keep: that is success, and copy_path is not touched.
        if (missing(error)) return true;
        describe(error, reason);
        return false;
    }
    const std::string temporary = std::string(copy_path) + ".new";
    std::FILE* copy = std::fopen(temporary.c_str(), "wb");
    if (copy == nullptr) {
        describe(errno, reason);
        std::fclose(source);
        return false;
    }
    // Starting with an error skips the loop but still goes through the shared closing and removal
    // below.
    int error = config_file_faults.keep_fails ? ENOSPC : 0;
    char block[4096];
    while (error == 0) {
        const std::size_t read = std::fread(block, 1, sizeof block, source);
        if (read > 0 && std::fwrite(block, 1, read, copy) != read) error = errno;
        // A short block means the end or a read error. 5000 bytes take passes of 4096 and 904;
        // exactly 4096 bytes need a second pass that reads 0.
        if (read < sizeof block) {
            if (std::ferror(source)) error = errno;
            break;
        }
    }
    // fclose is the left operand so that it runs in either case; its errno counts only if no
    // earlier error is held.
    if (std::fclose(copy) != 0 && error == 0) error = errno;
    std::fclose(source);
    if (error == 0 && std::rename(temporary.c_str(), copy_path) != 0) error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        describe(error, reason);
        return false;
    }
    return true;
}
