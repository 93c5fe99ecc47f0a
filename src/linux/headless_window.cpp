// The window seam (app/main_window.h) for lonvar-remote. Calls from other threads are
// carried out on the main thread, one at a time, as they would be by the window thread.
#include "station/main_window.h"

#include "station/pane_bound.h"
#include "linux/headless_window.h"
#include "linux/main_thread.h"
#include "linux/monotonic.h"
#include "linux/rules/pane_lines.h"
#include "linux/stdout_lines.h"
#include "resources/resource_ids.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// Main thread only.
std::map<int, std::string> texts;
PaneLines log_lines{};
// The echo line: a line at a line end, at 64 characters, or after a second without echo.
PaneLines echo_lines = [] {
    PaneLines lines;
    lines.width = 64;
    lines.idle_ms = 1000;
    return lines;
}();

// The controls whose changes are printed, and their prefixes. Busy, break-in and the
// heartbeat change with every sign keyed and are left out.
struct Watched {
    int id;
    const char* prefix;
};
constexpr Watched watched[] = {
    {IDC_LOCAL_KEYER_STATUS, "keyer"},
    {IDC_NETWORK_STATUS, "peer"},
    {IDC_WPM_EDIT, "wpm"},
    {IDC_LINK_HEALTH, "link"},
};

void print_lines(const char* prefix, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) print_event(prefix, line);
}

PaneLines* lines_of(int id) {
    if (id == IDC_TYPING_PANE) return &log_lines;
    if (id == IDC_ECHO_LINE) return &echo_lines;
    return nullptr;
}

const char* prefix_of_pane(int id) { return id == IDC_TYPING_PANE ? "log" : "echo"; }

void set_text_now(int id, const char* text) {
    std::string& held = texts[id];
    // The link's health is printed each time it is shown, also when nothing changed.
    if (held == text && id != IDC_LINK_HEALTH) return;
    held = text;
    for (const Watched& w : watched) {
        if (w.id != id) continue;
        // What the log said up to this moment comes first, so the lines keep their order.
        headless_flush_log();
        print_event(w.prefix, held);
    }
}

void append_now(int id, const char* text) {
    std::string& held = texts[id];
    const int drop = pane_cut(static_cast<int>(held.size()), static_cast<int>(std::strlen(text)));
    if (drop > 0) held.erase(0, static_cast<std::size_t>(drop));
    held += text;
    if (PaneLines* lines = lines_of(id)) {
        std::vector<std::string> out;
        pane_lines_feed(*lines, text, monotonic_ms(), out);
        print_lines(prefix_of_pane(id), out);
    }
}

void remove_last_now(int id) {
    std::string& held = texts[id];
    if (held.empty()) return;
    held.pop_back();
    if (PaneLines* lines = lines_of(id)) pane_lines_remove_last(*lines);
}

void clear_now(int id) {
    texts[id].clear();
    if (PaneLines* lines = lines_of(id)) {
        // What was there has been seen; the next text starts a line of its own.
        std::vector<std::string> out;
        pane_lines_flush(*lines, out);
        print_lines(prefix_of_pane(id), out);
    }
}

// One line on stderr for a box's text, whose lines are joined.
void print_box(const char* text, const char* caption) {
    std::string joined;
    const char* at = text;
    while (*at != 0) {
        const char* end = std::strchr(at, '\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (length > 0) {
            if (!joined.empty()) joined += "; ";
            joined.append(at, length);
        }
        at += length;
        if (*at == '\n') ++at;
    }
    std::fprintf(stderr, "lonvar-remote: %s: %s\n", caption, joined.c_str());
    std::fflush(stderr);
}

}  // namespace

void window_set_text(int id, const char* text) {
    run_on_main([&] { set_text_now(id, text); });
}

std::size_t window_get_text(int id, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t length = 0;
    run_on_main([&] {
        const std::string& held = texts[id];
        length = held.size() < size - 1 ? held.size() : size - 1;
        std::memcpy(out, held.data(), length);
        out[length] = 0;
    });
    return length;
}

void window_enable(int, bool) {}

void pane_append(int id, const char* text) {
    run_on_main([&] { append_now(id, text); });
}

void pane_remove_last(int id) {
    run_on_main([&] { remove_last_now(id); });
}

void pane_clear(int id) {
    run_on_main([&] { clear_now(id); });
}

void focus_typing_pane() {}

void message_box(const char* text, const char* caption, BoxOwner) { print_box(text, caption); }

void sleep_ms(unsigned ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

std::uint64_t clock_ms() { return monotonic_ms(); }

std::uint64_t clock_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec / 1000);
}

void headless_flush_log() {
    std::vector<std::string> out;
    pane_lines_flush(log_lines, out);
    print_lines("log", out);
}

void headless_echo_idle(std::uint64_t now_ms) {
    std::vector<std::string> out;
    pane_lines_idle(echo_lines, now_ms, out);
    print_lines("echo", out);
}

std::uint64_t headless_echo_deadline() { return pane_lines_deadline(echo_lines); }

void headless_flush_all() {
    headless_flush_log();
    std::vector<std::string> out;
    pane_lines_flush(echo_lines, out);
    print_lines("echo", out);
}

