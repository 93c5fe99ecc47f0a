// The line commands a harness types, and the reply line each gets.
#include "keyer_sim/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace keyer_sim;
using Bytes = std::vector<uint8_t>;

// Each row runs on a fresh keyer, so no row depends on the one before. A refused command must
// answer ERR and also leave the line empty.
TEST(ConsoleCommands, RepliesAndBytesOnTheLine) {
    struct Case {
        const char* line;
        const char* reply;
        Bytes on_line;
    };
    // A pot report is 0x80 plus the position: 5 gives 0x85 and 63 gives 0xBF. Position 64 would
    // give 0xC0, the same byte as an idle status, so the range has to end at 63.
    const Case cases[] = {
        {"paddle L", "OK DE", {0xDE}},
        {"paddle R", "OK DD", {0xDD}},
        {"paddle LR", "OK DF", {0xDF}},
        {"paddle none", "OK DC", {0xDC}},
        {"paddle X", "ERR paddle takes L, R, LR or none", {}},
        {"pot 5", "OK 85", {0x85}},
        {"pot 63", "OK BF", {0xBF}},
        {"pot 64", "ERR pot takes a position 0..63", {}},
        {"pot five", "ERR pot takes a position 0..63", {}},
        {"button 1", "OK C9", {0xC9}},
        {"button 4", "OK D8", {0xD8}},
        {"button 0", "ERR button takes 1..4", {}},
        {"release", "OK C8", {0xC8}},
        {"breakin", "OK C2 C0", {0xC2, 0xC0}},
        {"breakin on", "OK C2", {0xC2}},
        {"breakin off", "OK", {}},
        {"wait on", "OK D0", {0xD0}},
        {"wait maybe", "ERR wait takes on or off", {}},
        {"hold on", "OK C1", {0xC1}},
        {"raw C9 0xc8 dcdf", "OK C9 C8 DC DF", {0xC9, 0xC8, 0xDC, 0xDF}},
        {"raw C", "ERR raw takes hex bytes", {}},
        {"raw zz", "ERR raw takes hex bytes", {}},
        {"paddlesend cq de", "OK C2 C0", {0xC2, 0xC0}},  // paddle echo is off
        {"frobnicate", "ERR unknown command: frobnicate", {}},
        {"", "ERR empty command", {}},
    };
    for (const Case& c : cases) {
        Keyer k = keyer_make({});
        keyer_receive(k, {0x00, 0x0B});  // the extended command set, on which buttons report
        ConsoleReply r = console_command(k, c.line);
        EXPECT_EQ(r.line, c.reply) << c.line;
        // The reply lists the bytes but does not take them out of the queue, so the same bytes can
        // still be checked here.
        EXPECT_EQ(keyer_take_output(k), c.on_line) << c.line;
        EXPECT_FALSE(r.quit) << c.line;
    }
}

TEST(ConsoleCommands, PaddleSendKeepsSpacesOfTheText) {
    Keyer k = keyer_make({});
    keyer_receive(k, {0x0E, MODE_PADDLE_ECHO});
    // The spaces inside the text go out as 20, while the extra one before cq and the one after k
    // do not. Lower case is sent as capitals, so cq becomes 43 51.
    EXPECT_EQ(console_command(k, "paddlesend  cq de k ").line, "OK C2 43 51 20 44 45 20 4B C0");
}

TEST(ConsoleCommands, LogSentAndState) {
    Keyer k = keyer_make({});
    EXPECT_EQ(console_command(k, "log").line, "LOG");
    EXPECT_EQ(console_command(k, "sent").line, "SENT");
    // One attach byte, an echo test with 0x55, then speed 30. The log holds all six bytes as hex,
    // 30 showing as 1E, while the sent list holds just the echoed 55.
    keyer_receive(k, {0x13, 0x00, 0x04, 0x55, 0x02, 30});
    EXPECT_EQ(console_command(k, "log").line, "LOG 13 00 04 55 02 1E");
    EXPECT_EQ(console_command(k, "sent").line, "SENT 55");
    std::string state = console_command(k, "state").line;
    EXPECT_EQ(state.rfind("STATE ", 0), 0u) << state;
    // The spaces on both sides make the whole field match, so a value such as speed=300 would
    // fail.
    EXPECT_NE(state.find(" speed=30 "), std::string::npos) << state;
    EXPECT_EQ(console_command(k, "log clear").line, "OK");
    EXPECT_EQ(console_command(k, "log").line, "LOG");
}

TEST(ConsoleCommands, QuitEndsTheSession) {
    Keyer k = keyer_make({});
    ConsoleReply r = console_command(k, "quit");
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(r.line, "OK bye");
}

TEST(ConsoleHex, ParseAndFormat) {
    EXPECT_EQ(hex_bytes({}), "");
    EXPECT_EQ(hex_bytes({0x00, 0x0A, 0xFF}), "00 0A FF");
    // A word may carry several bytes: "0102" yields 01 and 02. Digits must come in pairs after an
    // optional 0x, which is why "1" and "123" fail below.
    EXPECT_EQ(parse_hex_words({"0x0a", "FF", "0102"}), (Bytes{0x0A, 0xFF, 0x01, 0x02}));
    // No words is valid input with an empty result, distinct from the nullopt that a malformed
    // word gives.
    EXPECT_EQ(parse_hex_words({}), Bytes{});
    for (const char* bad : {"0x", "1", "123", "g0", "0xg0", "-1"})
        EXPECT_EQ(parse_hex_words({bad}), std::nullopt) << bad;
}
