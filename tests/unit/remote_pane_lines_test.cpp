// A pane's text as lines on standard output: the connect log and the echo line.
#include "linux/rules/pane_lines.h"
#include "linux/stdout_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The 64-character width and 1000 ms quiet time are set only here; tests that use a plain
// PaneLines split at line ends alone.
PaneLines echo_line() {
    PaneLines lines;
    lines.width = 64;
    lines.idle_ms = 1000;
    return lines;
}

// Returns only the lines this call completed, because out starts empty each time. Unfinished text
// stays in lines.pending for the next call.
Lines feed(PaneLines& lines, const char* text, std::uint64_t now = 0) {
    Lines out;
    pane_lines_feed(lines, text, now, out);
    return out;
}

TEST(RemotePaneLines, TheConnectLogSplitsAtItsLineEnds) {
    PaneLines log;
    EXPECT_EQ(feed(log, "---Begin Connect Log----------------"), Lines{});
    // The line end completes the text of the earlier feed. "Open Com:1 " then waits, its trailing
    // space kept, and joins the next piece.
    EXPECT_EQ(feed(log, "\r\nOpen Com:1 "), Lines{"---Begin Connect Log----------------"});
    EXPECT_EQ(feed(log, "Com Open Failed!"), Lines{});
    EXPECT_EQ(feed(log, "\r\nCheck com port settings."), Lines{"Open Com:1 Com Open Failed!"});
    Lines rest;
    pane_lines_flush(log, rest);
    EXPECT_EQ(rest, Lines{"Check com port settings."});
    // rest still holds the line from the first flush, so a size of 1 shows that nothing was
    // appended.
    pane_lines_flush(log, rest);
    EXPECT_EQ(rest.size(), 1u) << "a flush of nothing prints nothing";
}

TEST(RemotePaneLines, LineEndsOfAnyKindEndOneLineAndMakeNoEmptyOnes) {
    PaneLines log;
    // The second \r\n after "d" would end an empty line, which is dropped.
    EXPECT_EQ(feed(log, "a\r\nb\nc\rd\r\n\r\n---End Connect Log----------------\r\n"),
              (Lines{"a", "b", "c", "d", "---End Connect Log----------------"}));
    EXPECT_EQ(log.pending, "");
}

TEST(RemotePaneLines, EchoGoesOutAtSixtyFourCharacters) {
    PaneLines echo = echo_line();
    const std::string sixty_three(63, 'E');
    EXPECT_EQ(feed(echo, sixty_three.c_str()), Lines{});
    EXPECT_EQ(feed(echo, "E"), Lines{std::string(64, 'E')});
    // The 64th E left nothing pending, so 130 characters give two lines of 64 and leave 2.
    EXPECT_EQ(feed(echo, (std::string(130, 'T')).c_str()), (Lines{std::string(64, 'T'), std::string(64, 'T')}));
    EXPECT_EQ(echo.pending, "TT");
}

TEST(RemotePaneLines, EchoGoesOutAfterASecondWithoutMore) {
    PaneLines echo = echo_line();
    EXPECT_EQ(pane_lines_deadline(echo), 0u) << "nothing waits";
    feed(echo, "C", 5000);
    feed(echo, "Q", 5400);
    // Each feed moves the deadline: 5400 + 1000 = 6400, not 6000 counted from the "C".
    EXPECT_EQ(pane_lines_deadline(echo), 6400u) << "a second after the last character";
    Lines out;
    pane_lines_idle(echo, 6399, out);
    EXPECT_EQ(out, Lines{});
    pane_lines_idle(echo, 6400, out);
    EXPECT_EQ(out, Lines{"CQ"});
    EXPECT_EQ(pane_lines_deadline(echo), 0u);
}

TEST(RemotePaneLines, ThePaneWithoutAQuietRuleNeverFlushesForQuiet) {
    PaneLines log;
    feed(log, "Activate Async Mode", 0);
    Lines out;
    pane_lines_idle(log, 1000000, out);
    EXPECT_EQ(out, Lines{});
    EXPECT_EQ(pane_lines_deadline(log), 0u);
}

TEST(RemotePaneLines, ControlCharactersShowNothingAndBackspaceTakesThePendingOne) {
    PaneLines echo = echo_line();
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01B" would be the single character 0x1B.
    feed(echo, "A\x01" "B\x7F" "\tC");
    EXPECT_EQ(echo.pending, "ABC");
    pane_lines_remove_last(echo);
    EXPECT_EQ(echo.pending, "AB");
    pane_lines_remove_last(echo);
    pane_lines_remove_last(echo);
    pane_lines_remove_last(echo);  // nothing left: nothing happens
    EXPECT_EQ(echo.pending, "");
}

TEST(RemotePaneLines, TheStampHasDateTimeAndMilliseconds) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so tm_mon 2 is March.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 3;
    EXPECT_EQ(stamp_text(local, 42), "2026-03-05 09:07:03.042 ");
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    EXPECT_EQ(stamp_text(local, 999), "2026-12-31 23:59:59.999 ");
}

}  // namespace
