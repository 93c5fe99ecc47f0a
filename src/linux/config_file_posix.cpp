// The config file on POSIX: the whole image read at once, a save written to a temporary
// file beside it and renamed over it only when complete (a failed save never leaves a
// truncated file), and the copy kept of a foreign file made the same way. Every system
// call goes through posix_calls, where a test can make it fail.
//
// Each save has a temporary of its own, made new (O_EXCL) and never through a symbolic
// link (O_NOFOLLOW): two saves that overlap (two processes on one file, a restart while
// the old one still closes) each rename a whole image of their own, so the file always
// holds a save that was reported done, and a link planted at a temporary's name cannot
// send the image elsewhere. The file and then its folder are synced before the save is
// reported done, so the new name survives a power cut too.
#include "settings/config_file.h"

#include "linux/posix_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void describe(int error, ConfigFileReason* reason) {
    std::snprintf(reason->text, sizeof reason->text, "%s", std::strerror(error));
}

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Read from `fd` until `size` bytes or the end of the file; 0 or errno.
int read_up_to(int fd, unsigned char* bytes, std::size_t size, std::size_t* got) {
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t read_now = posix_calls.read(fd, bytes + done, size - done);
        if (read_now > 0) {
            done += static_cast<std::size_t>(read_now);
        } else if (read_now == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    *got = done;
    return error;
}

// A name beside `path` that no other save uses: this process, a count of its own saves
// and the clock's nanoseconds. Taken with O_EXCL, so a name that is there after all
// (another process, a planted file or link) is passed over for the next.
std::string temporary_name(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> saves{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char tail[64];
    std::snprintf(tail, sizeof tail, ".tmp-%ld-%u-%lx-%u", static_cast<long>(getpid()), saves.fetch_add(1),
                  static_cast<unsigned long>(now.tv_nsec), attempt);
    return path + tail;
}

// A new temporary file beside `path`, open for writing; its name in `temporary`. -1 and
// errno when none could be made.
int create_temporary(const std::string& path, mode_t mode, std::string* temporary) {
    constexpr unsigned attempts = 100;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        *temporary = temporary_name(path, attempt);
        const int fd =
            posix_calls.open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Write all of `data` to a new temporary file beside `path`, flushed to the disk; 0 or
// errno. On success `temporary` names it.
int write_whole(const std::string& path, const void* data, std::size_t size, mode_t mode, std::string* temporary) {
    const int fd = create_temporary(path, mode, temporary);
    if (fd < 0) return errno;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    int error = 0;
    while (done < size && error == 0) {
        const ssize_t wrote = posix_calls.write(fd, bytes + done, size - done);
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
        else if (wrote == 0)
            error = EIO;  // a device that takes nothing will take nothing more
        else if (errno != EINTR)
            error = errno;
    }
    if (error == 0 && posix_calls.fsync(fd) != 0) error = errno;
    if (posix_calls.close(fd) != 0 && error == 0) error = errno;
    if (error != 0) posix_calls.unlink(temporary->c_str());
    return error;
}

// The folder that holds `path`, as open() takes it.
std::string folder_of(const char* path) {
    const std::string whole = path;
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : whole.substr(0, slash);
}

// Sync the folder, so that the rename itself is on the disk; 0 or errno. A file system
// that cannot sync a folder (EINVAL) keeps its names by its own rules.
int sync_folder(const char* path) {
    const int fd = posix_calls.open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    int error = posix_calls.fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    posix_calls.close(fd);
    return error;
}

// Move the complete temporary file into place and sync its folder; 0 or errno.
int move_into_place(const std::string& temporary, const char* path) {
    if (posix_calls.rename(temporary.c_str(), path) != 0) {
        const int error = errno;
        posix_calls.unlink(temporary.c_str());
        return error;
    }
    return sync_folder(path);
}

// A new file keeps the mode of the one it replaces; a first file is the user's to read.
mode_t mode_of(const char* path) {
    struct stat info;
    return posix_calls.stat(path, &info) == 0 ? (info.st_mode & 07777) : 0644;
}

}  // namespace

ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got,
                            ConfigFileReason* reason) {
    *got = 0;
    const int fd = posix_calls.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        if (missing(error)) return ConfigRead::missing;
        describe(error, reason);
        return ConfigRead::cannot_open;
    }
    struct stat info;
    if (posix_calls.fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        posix_calls.close(fd);
        describe(EISDIR, reason);
        return ConfigRead::cannot_open;
    }
    std::size_t done = 0;
    const int error = read_up_to(fd, static_cast<unsigned char*>(out), size, &done);
    posix_calls.close(fd);
    if (error != 0) {
        describe(error, reason);
        return ConfigRead::read_failed;
    }
    *got = done;
    return ConfigRead::ok;
}

bool config_file_replace(const char* path, const void* data, std::size_t size) {
    // A file that may not be written keeps its contents, as a read-only file does on
    // Windows: renaming over it would work in a writable folder and defeat that.
    if (posix_calls.access(path, F_OK) == 0 && posix_calls.access(path, W_OK) != 0) return false;
    std::string temporary;
    if (write_whole(path, data, size, mode_of(path), &temporary) != 0) return false;
    return move_into_place(temporary, path) == 0;
}

bool config_file_keep_copy(const char* path, const char* copy_path, ConfigFileReason* reason) {
    const int source = posix_calls.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (source < 0) {
        const int error = errno;
        if (missing(error)) return true;
        describe(error, reason);
        return false;
    }
    std::string contents;
    unsigned char block[4096];
    std::size_t read_now = 0;
    int error = 0;
    while ((error = read_up_to(source, block, sizeof block, &read_now)) == 0 && read_now > 0)
        contents.append(reinterpret_cast<const char*>(block), read_now);
    posix_calls.close(source);
    if (error != 0) {
        describe(error, reason);
        return false;
    }
    std::string temporary;
    error = write_whole(copy_path, contents.data(), contents.size(), mode_of(path), &temporary);
    if (error == 0) error = move_into_place(temporary, copy_path);
    if (error != 0) {
        describe(error, reason);
        return false;
    }
    return true;
}
