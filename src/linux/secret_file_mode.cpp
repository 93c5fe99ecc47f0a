/*
 * Decides from one stat call whether a file may hold keys: its kind, then its owner, then its
 * mode. The first test that fails writes the error and ends the check. A missing file returns
 * true, so callers must look at `missing` as well as the result.
 */
#include "linux/secret_file_mode.h"

#include "linux/posix_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool secret_file_mode_ok(const std::string& what, const std::string& path, bool* missing, std::string* error) {
    *missing = false;
    struct stat info {};
    if (posix_calls.stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            *missing = true;
            return true;
        }
        *error = what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = what + " " + path + ": not a regular file";
        return false;
    }
    const uid_t me = geteuid();
    // Root is accepted too: it can change the file whatever its owner or mode.
    if (info.st_uid != me && info.st_uid != 0) {
        *error = what + " " + path + ": owned by another user (uid " + std::to_string(info.st_uid) +
                 "), who could change it; run: chown " + std::to_string(me) + " " + path;
        return false;
    }
    // Group read is not in the mask: 0640 leaves no bad bits, while 0644 leaves S_IROTH.
    const mode_t bad = info.st_mode & (S_IWGRP | S_IWOTH | S_IROTH | S_IXOTH);
    if (bad == 0) return true;
    char mode[8];
    // The mask drops the file type bits, so only the permission digits are printed.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    const bool others_read = (info.st_mode & S_IROTH) != 0;
    const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    *error = what + " " + path + ": mode " + mode + " lets " +
             (others_read && others_write ? "others read it and others than its owner change it"
              : others_read               ? "others read it"
                                          : "others than its owner change it") +
             "; run: chmod 600 " + path + " (or chmod 640 " + path + " for a file the service's group reads)";
    return false;
}
