// The config file on POSIX: the whole image read at once, a save written to a temporary
// file beside it and renamed over it only when complete (a failed save never leaves a
// truncated file), and the copy kept of a foreign file made the same way.
#include "settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void describe(int error, ConfigFileReason* reason) {
    std::snprintf(reason->text, sizeof reason->text, "%s", std::strerror(error));
}

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Write all of `data` to a new file `temporary`, flushed to the disk; 0 or errno.
int write_whole(const std::string& temporary, const void* data, std::size_t size, mode_t mode) {
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    int error = 0;
    while (done < size && error == 0) {
        const ssize_t wrote = write(fd, bytes + done, size - done);
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
        else if (wrote < 0 && errno != EINTR)
            error = errno;
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

// Move the complete temporary file into place; 0 or errno.
int move_into_place(const std::string& temporary, const char* path) {
    if (std::rename(temporary.c_str(), path) == 0) return 0;
    const int error = errno;
    unlink(temporary.c_str());
    return error;
}

// A new file keeps the mode of the one it replaces; a first file is the user's to read.
mode_t mode_of(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? (info.st_mode & 07777) : 0644;
}

}  // namespace

ConfigRead config_file_read(const char* path, void* out, std::size_t size, std::size_t* got,
                            ConfigFileReason* reason) {
    *got = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (missing(error)) return ConfigRead::missing;
        describe(error, reason);
        return ConfigRead::cannot_open;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        describe(EISDIR, reason);
        return ConfigRead::cannot_open;
    }
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t read_now = read(fd, bytes + done, size - done);
        if (read_now > 0) {
            done += static_cast<std::size_t>(read_now);
        } else if (read_now == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    close(fd);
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
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) return false;
    const std::string temporary = std::string(path) + ".new";
    if (write_whole(temporary, data, size, mode_of(path)) != 0) return false;
    return move_into_place(temporary, path) == 0;
}

bool config_file_keep_copy(const char* path, const char* copy_path, ConfigFileReason* reason) {
    std::FILE* source = std::fopen(path, "rb");
    if (source == nullptr) {
        const int error = errno;
        if (missing(error)) return true;
        describe(error, reason);
        return false;
    }
    std::string contents;
    char block[4096];
    std::size_t read_now;
    while ((read_now = std::fread(block, 1, sizeof block, source)) > 0) contents.append(block, read_now);
    const int read_error = std::ferror(source) ? errno : 0;
    std::fclose(source);
    if (read_error != 0) {
        describe(read_error, reason);
        return false;
    }
    const std::string temporary = std::string(copy_path) + ".new";
    int error = write_whole(temporary, contents.data(), contents.size(), mode_of(path));
    if (error == 0) error = move_into_place(temporary, copy_path);
    if (error != 0) {
        describe(error, reason);
        return false;
    }
    return true;
}
