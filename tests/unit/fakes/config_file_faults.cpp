#include "fakes/config_file_faults.h"

#include "linux/posix_calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ConfigFileFaults config_file_faults;

namespace {

const PosixCalls& real = posix_real_calls;

// The copy of a foreign file (<config>.bad) is written beside its place first, to a
// temporary <config>.bad.tmp-...
bool is_kept_copy(const char* path) { return std::strstr(path, ".bad.tmp-") != nullptr; }

bool exists(const char* path) {
    struct stat info;
    return real.stat(path, &info) == 0;
}

int open_with_faults(const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDONLY && config_file_faults.open_error != 0 && exists(path)) {
        errno = config_file_faults.open_error;
        return -1;
    }
    if ((flags & O_CREAT) != 0 && config_file_faults.keep_fails && is_kept_copy(path)) {
        errno = ENOSPC;
        return -1;
    }
    return real.open(path, flags, mode);
}

ssize_t read_with_faults(int fd, void* buffer, std::size_t size) {
    if (config_file_faults.read_fails) {
        errno = EIO;
        return -1;
    }
    return real.read(fd, buffer, size);
}

// A torn write: half of what is asked lands each time, until the disk is full.
ssize_t write_with_faults(int fd, const void* bytes, std::size_t size) {
    if (!config_file_faults.write_fails) return real.write(fd, bytes, size);
    if (size > 1) return real.write(fd, bytes, size / 2);
    errno = ENOSPC;
    return -1;
}

// The tests run as root, whom permissions never stop: the write bits stand for the
// read-only attribute, as they do for a user (and under Wine).
int access_as_a_user(const char* path, int how) {
    struct stat info;
    if ((how & W_OK) != 0 && real.stat(path, &info) == 0 && (info.st_mode & 0222) == 0) {
        errno = EACCES;
        return -1;
    }
    return real.access(path, how);
}

const bool installed = [] {
    posix_calls.open = open_with_faults;
    posix_calls.read = read_with_faults;
    posix_calls.write = write_with_faults;
    posix_calls.access = access_as_a_user;
    return true;
}();

}  // namespace
