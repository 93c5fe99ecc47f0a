// A text pane's text as whole lines for standard output. Text arrives in pieces (a
// connect log step, one echoed character); a line goes out at its end ("\r", "\n" or
// both), when it reaches `width` characters, or when nothing came for `idle_ms`.
// Control characters other than line ends show nothing, as in the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PaneLines {
    std::size_t width = 0;    // 0: a line is only ended by a line end or a flush
    unsigned idle_ms = 0;     // 0: no flush for quiet
    std::string pending;      // the line not yet printed
    std::uint64_t last_ms = 0;  // when the last character came
};

// Take `text` that arrived at `now_ms`; lines that are complete now are added to `out`.
void pane_lines_feed(PaneLines& lines, const char* text, std::uint64_t now_ms, std::vector<std::string>& out);

// The pane lost its last character: taken from the pending line, if it still holds one.
void pane_lines_remove_last(PaneLines& lines);

// The pending line, if any, goes out now.
void pane_lines_flush(PaneLines& lines, std::vector<std::string>& out);

// At `now_ms`: the pending line goes out when it has waited `idle_ms` without more text.
void pane_lines_idle(PaneLines& lines, std::uint64_t now_ms, std::vector<std::string>& out);

// When pane_lines_idle would next flush; 0 when nothing waits for a quiet flush.
std::uint64_t pane_lines_deadline(const PaneLines& lines);
