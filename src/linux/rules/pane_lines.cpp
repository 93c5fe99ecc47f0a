/*
 * Gathers text that arrives in fragments into whole lines, held in one PaneLines the caller keeps
 * between calls. Feeding, removing a character and the idle check share its pending text, and each
 * finished line leaves through pane_lines_flush.
 */
#include "linux/rules/pane_lines.h"

void pane_lines_flush(PaneLines& lines, std::vector<std::string>& out) {
    // An empty pending line is dropped, so blank lines in the input add nothing to `out`.
    if (lines.pending.empty()) return;
    out.push_back(lines.pending);
    lines.pending.clear();
}

void pane_lines_feed(PaneLines& lines, const char* text, std::uint64_t now_ms, std::vector<std::string>& out) {
    for (const char* at = text; *at != 0; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '\r' || c == '\n') {
            pane_lines_flush(lines, out);  // "\r\n" ends one line, not two
            continue;
        }
        // Skipped bytes leave last_ms alone, so they do not postpone the idle flush.
        if (c < 0x20 || c == 0x7F) continue;
        lines.pending.push_back(static_cast<char>(c));
        lines.last_ms = now_ms;
        if (lines.width != 0 && lines.pending.size() >= lines.width) pane_lines_flush(lines, out);
    }
}

void pane_lines_remove_last(PaneLines& lines) {
    if (!lines.pending.empty()) lines.pending.pop_back();
}

void pane_lines_idle(PaneLines& lines, std::uint64_t now_ms, std::vector<std::string>& out) {
    if (lines.idle_ms == 0 || lines.pending.empty()) return;
    if (now_ms - lines.last_ms >= lines.idle_ms) pane_lines_flush(lines, out);
}

std::uint64_t pane_lines_deadline(const PaneLines& lines) {
    if (lines.idle_ms == 0 || lines.pending.empty()) return 0;
    return lines.last_ms + lines.idle_ms;
}
