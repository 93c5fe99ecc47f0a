// What the station tells its front end (station/view.h), for lonvar-remote: the connect
// log, the echo line and the keyer's, link's, speed's and link health's texts are
// printed, each on lines of its own prefix. Calls from other threads are carried out on
// the main thread, one at a time, as they would be by the window thread.
#include "station/view.h"

#include "station/pane_bound.h"
#include "linux/headless_window.h"
#include "linux/main_thread.h"
#include "linux/monotonic.h"
#include "linux/rules/pane_lines.h"
#include "linux/stdout_lines.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Main thread only.
std::string texts[shown_count];
PaneLines log_lines{};
// The echo line: a line at a line end, at 64 characters, or after a second without echo.
PaneLines echo_lines = [] {
    PaneLines lines;
    lines.width = 64;
    lines.idle_ms = 1000;
    return lines;
}();

std::string& text_of(Shown what) { return texts[static_cast<int>(what)]; }

void print_lines(const char* prefix, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) print_event(prefix, line);
}

// The prefix a text's changes are printed with; none for the texts left out (busy,
// break-in and the heartbeat change with every sign keyed, the buttons are not seen).
const char* printed_prefix(Shown what) {
    switch (what) {
    case Shown::keyer_status: return "keyer";
    case Shown::link_status: return "peer";
    case Shown::speed: return "wpm";
    case Shown::link_health: return "link";
    default: return nullptr;
    }
}

PaneLines* lines_of(Shown pane) {
    if (pane == Shown::log) return &log_lines;
    if (pane == Shown::echo) return &echo_lines;
    return nullptr;
}

const char* prefix_of_pane(Shown pane) { return pane == Shown::log ? "log" : "echo"; }

void set_text_now(Shown what, const char* text) {
    std::string& held = text_of(what);
    // The link's health is printed each time it is shown, also when nothing changed.
    if (held == text && what != Shown::link_health) return;
    held = text;
    if (const char* prefix = printed_prefix(what)) {
        // What the log said up to this moment comes first, so the lines keep their order.
        headless_flush_log();
        print_event(prefix, held);
    }
}

void append_now(Shown pane, const char* text) {
    std::string& held = text_of(pane);
    const int drop = pane_cut(static_cast<int>(held.size()), static_cast<int>(std::strlen(text)));
    if (drop > 0) held.erase(0, static_cast<std::size_t>(drop));
    held += text;
    if (PaneLines* lines = lines_of(pane)) {
        std::vector<std::string> out;
        pane_lines_feed(*lines, text, monotonic_ms(), out);
        print_lines(prefix_of_pane(pane), out);
    }
}

void remove_last_now(Shown pane) {
    std::string& held = text_of(pane);
    if (held.empty()) return;
    held.pop_back();
    if (PaneLines* lines = lines_of(pane)) pane_lines_remove_last(*lines);
}

void clear_now(Shown pane) {
    text_of(pane).clear();
    if (PaneLines* lines = lines_of(pane)) {
        // What was there has been seen; the next text starts a line of its own.
        std::vector<std::string> out;
        pane_lines_flush(*lines, out);
        print_lines(prefix_of_pane(pane), out);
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

void view_show(Shown what, const char* text) {
    run_on_main([&] { set_text_now(what, text); });
}

std::size_t view_read(Shown what, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t length = 0;
    run_on_main([&] {
        const std::string& held = text_of(what);
        length = held.size() < size - 1 ? held.size() : size - 1;
        std::memcpy(out, held.data(), length);
        out[length] = 0;
    });
    return length;
}

void view_enable(Shown, bool) {}

void view_append(Shown pane, const char* text) {
    run_on_main([&] { append_now(pane, text); });
}

void view_remove_last(Shown pane) {
    run_on_main([&] { remove_last_now(pane); });
}

void view_clear(Shown pane) {
    run_on_main([&] { clear_now(pane); });
}

void focus_typing_pane() {}

void message_box(const char* text, const char* caption, BoxOwner) { print_box(text, caption); }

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

