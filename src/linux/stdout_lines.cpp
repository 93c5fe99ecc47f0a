/*
 * Writes stamped event lines to standard output, building each line in full before taking a lock
 * shared by all callers, so the lock covers just the write and the flush.
 */
#include "linux/stdout_lines.h"

#include <cstdio>
#include <mutex>
#include <sys/time.h>

namespace {
std::mutex print_lock;
}

std::string stamp_text(const std::tm& local, int milliseconds) {
    char text[64];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return text;
}

void print_event(const char* prefix, const std::string& text) {
    timeval now{};
    gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    std::tm local{};
    localtime_r(&seconds, &local);
    // Microseconds are cut, not rounded: 123999 prints as .123.
    const std::string line = stamp_text(local, static_cast<int>(now.tv_usec / 1000)) + prefix + ": " + text + "\n";
    std::lock_guard guard(print_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
