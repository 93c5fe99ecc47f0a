// The transmit log of lonvar-remote (linux/tx_log_file.h), written through the POSIX
// calls table so that its failures can be tested.
#include "station/tx_log.h"

#include "linux/monotonic.h"
#include "linux/posix_calls.h"
#include "linux/stdout_lines.h"
#include "linux/tx_log_file.h"
#include "linux/rules/tx_log_line.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>

namespace {

std::string log_path;
// A log that failed is said once, until it works again.
std::atomic<bool> failure_told{false};
// Transmissions end on the main thread and, rarely, on the message sender's: one write at
// a time keeps the header first.
std::mutex writing;

std::int64_t utc_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A time of the station's monotonic clock, on the UTC clock.
std::int64_t utc_of(std::uint64_t monotonic, std::int64_t utc_now, std::uint64_t monotonic_now) {
    return utc_now - static_cast<std::int64_t>(monotonic_now - monotonic);
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = posix_calls.write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Append `line`, with the header first in a file that is new (or empty); 0 or the errno.
int append(const std::string& line) {
    bool made = true;
    int fd = posix_calls.open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = posix_calls.open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    }
    if (fd < 0) return errno;
    int failure = 0;
    struct stat info{};
    // The mode asked for, whatever the umask: the service's group reads the log.
    if (made && posix_calls.fchmod(fd, 0640) != 0) failure = errno;
    if (failure == 0 && posix_calls.fstat(fd, &info) != 0) failure = errno;
    if (failure == 0 && !write_all(fd, info.st_size == 0 ? tx_log_header() + line : line))
        failure = errno != 0 ? errno : EIO;
    if (posix_calls.close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

}  // namespace

void tx_log_use(const std::string& path) {
    log_path = path;
    failure_told = false;
}

void tx_log_append(const TxEntry& entry) {
    if (log_path.empty()) return;
    const std::int64_t utc_now = utc_now_ms();
    const std::uint64_t monotonic_now = monotonic_ms();
    TxLogLine line;
    line.start_utc_ms = utc_of(entry.start_ms, utc_now, monotonic_now);
    line.end_utc_ms = utc_of(entry.end_ms, utc_now, monotonic_now);
    line.cause = tx_cause_name(entry.cause);
    line.operator_name = entry.operator_name;
    line.address = entry.address;
    line.ended_by = tx_end_name(entry.ended_by);
    const std::string text = tx_log_line(line);
    int failure;
    {
        const std::lock_guard<std::mutex> one_at_a_time(writing);
        errno = 0;
        failure = append(text);
    }
    if (failure == 0) {
        failure_told = false;
    } else if (!failure_told.exchange(true)) {
        print_event("remote", "transmit log " + log_path + ": " + std::strerror(failure) +
                                  ": transmissions are not logged");
    }
}

void tx_log_timed_out(unsigned limit_s) {
    char text[80];
    tx_timeout_text(limit_s, text, sizeof text);
    print_event("remote", text);
}
