/*
 * Keeps the last rows of the transmit log in the caller's watch record. Each call compares the
 * file's size and modification time with those stored at the last good read, and reads and parses
 * the tail only when either differs.
 */
#include "linux/status_tx_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tail read of the file: 50 lines of a transmit log are a few kilobytes.
constexpr off_t tail_bytes = 65536;

}  // namespace

bool tx_log_watch_read(TxLogWatch& watch) {
    struct stat file;
    if (stat(watch.path.c_str(), &file) != 0) {
        const bool had = !watch.rows.empty() || watch.size != -1;
        watch.rows.clear();
        watch.size = -1;
        watch.changed_ns = -1;
        return had;
    }
    const long long changed_ns = static_cast<long long>(file.st_mtim.tv_sec) * 1000000000LL + file.st_mtim.tv_nsec;
    if (file.st_size == watch.size && changed_ns == watch.changed_ns) return false;
    const int fd = open(watch.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The stored size and time stay as they were, so the next call tries again.
    if (fd < 0) return false;
    // A file of 100000 bytes is read from offset 34464.
    const off_t from = file.st_size > tail_bytes ? file.st_size - tail_bytes : 0;
    std::string text(static_cast<std::size_t>(file.st_size - from), '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), from);
    close(fd);
    if (got < 0) return false;
    text.resize(static_cast<std::size_t>(got));
    // A tail that starts mid-line drops that line's piece.
    if (from != 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    // These values were taken before the read, so a line appended since then shows as a change
    // next time.
    watch.size = file.st_size;
    watch.changed_ns = changed_ns;
    watch.rows = tx_rows_from_csv(text, status_tx_rows);
    return true;
}
