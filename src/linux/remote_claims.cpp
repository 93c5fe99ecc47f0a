// The claims are flock() locks on lock files of their own: a lock belongs to the open
// file, and the config file is replaced by every save. The keyer device itself is not
// held open for it: a descriptor kept on a USB adapter's line through an unplug keeps
// its number taken, and the adapter would come back under another name.
#include "linux/remote_claims.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

int config_claim = -1;
int device_claim = -1;

// The process that holds a flock() on the file `info` describes, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"), or 0 when it cannot be told.
long holder_of(const struct stat& info) {
    std::ifstream locks("/proc/locks");
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, advisory, access, pid, where;
        words >> number >> kind;
        if (kind == "->") continue;  // a process waiting for the lock, not its holder
        if (words >> advisory >> access >> pid >> where && kind == "FLOCK" && where == file) return std::atol(pid.c_str());
    }
    return 0;
}

// "another lonvar-remote (pid 1234)", or the other program's name.
std::string holder_text(long pid) {
    if (pid <= 0) return "another program";
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    const std::string who = name.empty() || name == "lonvar-remote" ? "another lonvar-remote" : name;
    return who + " (pid " + std::to_string(pid) + ")";
}

// Hold an exclusive flock() on the open file `fd`; otherwise false with `error` saying
// who holds `what`.
bool hold(int fd, const std::string& what, std::string* error) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int failure = errno;
    struct stat info;
    if (failure == EWOULDBLOCK && fstat(fd, &info) == 0)
        *error = what + " is in use by " + holder_text(holder_of(info));
    else
        *error = what + ": cannot be locked: " + std::strerror(failure);
    close(fd);
    return false;
}

// Hold the lock file `lock_path` for `what`. One that cannot be made is no claim: `note`
// says so.
bool claim_through(const std::string& lock_path, const std::string& what, int* held, std::string* error,
                   std::string* note) {
    const int fd = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *note = what + " is not guarded against a second lonvar-remote: " + lock_path + ": " + std::strerror(errno);
        return true;
    }
    if (!hold(fd, what, error)) return false;
    *held = fd;
    return true;
}

}  // namespace

const char* remote_claims_device_folder = "/run/lock";

bool remote_claim(const std::string& config_path, const std::string& device, std::string* error, std::string* note) {
    if (!claim_through(config_path + ".lock", "config file " + config_path, &config_claim, error, note)) return false;
    // The device is named by its device number, so that two names of one keyer (a link
    // in /dev/serial/by-id) are one claim.
    struct stat info;
    if (stat(device.c_str(), &info) != 0) {
        *error = "keyer device " + device + ": " + std::strerror(errno);
        return false;
    }
    char name[96];
    std::snprintf(name, sizeof name, "/lonvar-remote.device-%u-%u.lock", major(info.st_rdev), minor(info.st_rdev));
    std::string device_note;
    const bool claimed = claim_through(remote_claims_device_folder + std::string(name), "keyer device " + device,
                                       &device_claim, error, &device_note);
    if (!device_note.empty()) *note += (note->empty() ? "" : "; ") + device_note;
    return claimed;
}

void remote_claims_release() {
    for (int* fd : {&config_claim, &device_claim}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}
