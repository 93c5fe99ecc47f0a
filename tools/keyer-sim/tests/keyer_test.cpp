// The keyer model on its own: host bytes in, keyer bytes out, clock by hand.
#include "keyer_sim/keyer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace keyer_sim;
using Bytes = std::vector<uint8_t>;

namespace {

// The keyer's clock counts microseconds; this lets the tests state times in milliseconds.
constexpr int64_t MS = 1000;

// Draining after the input means the result also includes anything queued earlier and not yet
// taken. It does not move the clock, so a keyer in real time gets no further than the sign it can
// start at once.
Bytes feed(Keyer& k, const Bytes& bytes) {
    keyer_receive(k, bytes);
    return keyer_take_output(k);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The left operand is a copy that is extended and returned. A bare braced list cannot be an
// operand of +, so callers spell out Bytes{...}.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Moves the clock by a relative amount, so successive calls add up; the helper `at` further down
// takes an absolute time instead.
Bytes advance(Keyer& k, int64_t us) {
    keyer_advance(k, us);
    return keyer_take_output(k);
}

// In this mode text is keyed without waiting for the clock: feeding "CQ" returns both echoes at
// once, with no busy or idle status around them.
KeyerConfig fast_config() {
    KeyerConfig c;
    c.fast = true;
    return c;
}

// A keyer that keys in real time with serial echo on.
Keyer echoing_keyer(KeyerConfig c = {}) {
    // Setting the mode through feed also drains the output, so the caller starts with an empty
    // queue.
    Keyer k = keyer_make(c);
    feed(k, {0x0E, MODE_SERIAL_ECHO});
    return k;
}

const Bytes ATTACH = {0x13, 0x13, 0x13};

}  // namespace

TEST(KeyerHandshake, AnswersEchoTestAndHostOpenWithItsVersion) {
    Keyer k = keyer_make({});
    EXPECT_EQ(feed(k, ATTACH), Bytes{});
    EXPECT_EQ(feed(k, {0x00, 0x04, 0x55}), Bytes{0x55});
    // Passing the echo test does not open the host session; that takes 0x00 0x02, which is
    // answered with the version, 23 by default.
    EXPECT_FALSE(k.host_open);
    EXPECT_EQ(feed(k, {0x00, 0x02}), Bytes{23});
    EXPECT_TRUE(k.host_open);
    EXPECT_EQ(k.tally.attach_bytes, 3);
    EXPECT_EQ(k.tally.echo_tests, 1);

    // Closing is silent, so the flag and the tally are the evidence that it was understood.
    EXPECT_EQ(feed(k, {0x00, 0x03}), Bytes{});
    EXPECT_FALSE(k.host_open);
    EXPECT_EQ(k.tally.host_closes, 1);
}

TEST(KeyerHandshake, EchoTestByteMayLookLikeACommand) {
    // The test byte is an argument, whatever its value.
    for (uint8_t t : {0x00, 0x02, 0x07, 0x0A, 0x13, 0xFF}) {
        Keyer k = keyer_make({});
        EXPECT_EQ(feed(k, ATTACH + Bytes{0x00, 0x04, t}), Bytes{t}) << int(t);
        // A second command shows that the parser is back in step. If 0x02 were also read as the
        // speed command, it would swallow the next 0x00 as its argument and no version would come.
        EXPECT_EQ(feed(k, {0x00, 0x02}), Bytes{23}) << int(t);
    }
}

TEST(KeyerHandshake, VersionByteIsConfigurable) {
    KeyerConfig c;
    c.version = 19;
    Keyer k = keyer_make(c);
    // Both requests arrive in one call, and their answers must come out in the same order.
    EXPECT_EQ(feed(k, ATTACH + Bytes{0x00, 0x04, 0x55, 0x00, 0x02}), (Bytes{0x55, 19}));
}

TEST(KeyerHandshake, FailureModes) {
    struct Case {
        AttachFault fault;
        Bytes echo_answer;
        Bytes open_answer;
    };
    // The faults are independent of each other: a wrong echo (0x54 for 0x55) still lets the open
    // be answered, and a missing version leaves the echo correct. Only the mute keyer fails both
    // steps.
    const Case cases[] = {
        {AttachFault::none, {0x55}, {23}},
        {AttachFault::mute, {}, {}},
        {AttachFault::echo_mismatch, {0x54}, {23}},
        {AttachFault::no_version, {0x55}, {}},
    };
    for (const Case& c : cases) {
        KeyerConfig config;
        config.fault = c.fault;
        Keyer k = keyer_make(config);
        SCOPED_TRACE(static_cast<int>(c.fault));
        EXPECT_EQ(feed(k, ATTACH + Bytes{0x00, 0x04, 0x55}), c.echo_answer);
        EXPECT_EQ(feed(k, {0x00, 0x02}), c.open_answer);
    }
}

TEST(KeyerHandshake, MuteKeyerSaysNothingEvenLater) {
    // Fast mode matters here: both letters would be echoed before feed returns, so the silence
    // cannot come from a clock that has not moved.
    KeyerConfig config = fast_config();
    config.fault = AttachFault::mute;
    Keyer k = keyer_make(config);
    keyer_move_pot(k, 7);
    keyer_set_paddles(k, true, false);
    keyer_press_button(k, 1);
    EXPECT_EQ(feed(k, Bytes{0x0E, MODE_SERIAL_ECHO, 0x07} + text("CQ")), Bytes{});
    EXPECT_EQ(keyer_take_output(k), Bytes{});
    // Bytes a test sends on purpose still go out.
    keyer_send_raw(k, {0xC9});
    EXPECT_EQ(keyer_take_output(k), Bytes{0xC9});
}

TEST(KeyerHandshake, CommandSetSelectionAndUnknownAdminBytes) {
    Keyer k = keyer_make({});
    // After 0x00 the next byte selects the command set, 0x0B for extended and 0x0A for legacy.
    // Alone, 0x0A would be a clear.
    feed(k, {0x00, 0x0B});
    EXPECT_TRUE(k.extended);
    feed(k, {0x00, 0x0A});
    EXPECT_FALSE(k.extended);
    // An unknown second byte is swallowed with its 0x00; the next command is intact.
    EXPECT_EQ(feed(k, {0x00, 0x77, 0x07}), Bytes{0x80 | 11});
    EXPECT_EQ(k.tally.unknown_admin, 1);
}

// Each parameter command with an argument equal to a command code. The
// argument must land in the setting, and a pot request right after must be
// answered exactly once (the parser is back in step).
TEST(KeyerParameters, ArgumentsAreNeverTakenForCommands) {
    struct Case {
        const char* name;
        Bytes command;
        // A function rather than a member pointer, because the settings sit in different structs
        // and some are flags; each is compared as an int.
        std::function<int(const Keyer&)> field;
        int expected;
        Bytes status = {};  // a status report the command causes, before the pot answer
    };
    // Argument counts differ: 0x04 takes two, 0x05 takes three and the others here take one.
    // Commands with several arguments appear once per setting checked. Tune also causes 0xC8,
    // since a fresh keyer is on the legacy set, which reports key-down.
    const Case cases[] = {
        {"sidetone", {0x01, 0x0A}, [](const Keyer& k) { return k.params.sidetone; }, 0x0A},
        {"speed", {0x02, 0x07}, [](const Keyer& k) { return k.params.speed_wpm; }, 7},
        {"weight", {0x03, 0x0F}, [](const Keyer& k) { return k.params.weight; }, 0x0F},
        {"lead-in", {0x04, 0x07, 0x08}, [](const Keyer& k) { return k.params.lead_in; }, 7},
        {"tail", {0x04, 0x07, 0x08}, [](const Keyer& k) { return k.params.tail; }, 8},
        {"pot minimum", {0x05, 0x07, 0x0A, 0x00}, [](const Keyer& k) { return k.params.min_wpm; }, 7},
        {"pot range", {0x05, 0x07, 0x0A, 0x00}, [](const Keyer& k) { return k.params.wpm_range; }, 10},
        {"pause", {0x06, 0x01}, [](const Keyer& k) { return int(k.paused); }, 1},
        {"pin config", {0x09, 0x07}, [](const Keyer& k) { return k.params.pin_config; }, 7},
        {"tune", {0x0B, 0x01}, [](const Keyer& k) { return int(k.tune); }, 1, {0xC8}},
        {"farnsworth", {0x0D, 0x07}, [](const Keyer& k) { return k.params.farnsworth_wpm; }, 7},
        {"mode", {0x0E, 0x02}, [](const Keyer& k) { return k.params.mode_register; }, 2},
        {"first extension", {0x10, 0x0F}, [](const Keyer& k) { return k.params.first_extension; }, 0x0F},
        {"key comp", {0x11, 0x13}, [](const Keyer& k) { return k.params.key_comp; }, 0x13},
        {"switchpoint", {0x12, 0x00}, [](const Keyer& k) { return k.params.paddle_switchpoint; }, 0},
        {"peer paddle", {0x14, 0x07}, [](const Keyer& k) { return k.peer_paddle; }, 7},
        {"ratio", {0x17, 0x15}, [](const Keyer& k) { return k.params.dit_dah_ratio; }, 0x15},
    };
    for (const Case& c : cases) {
        Keyer k = keyer_make({});
        SCOPED_TRACE(c.name);
        // The pot starts at 11, so the answer is 0x80 | 11 = 0x8B. An argument of 0x07 left over
        // in the parser would produce a second 0x8B.
        EXPECT_EQ(feed(k, c.command + Bytes{0x07}), c.status + Bytes{0x80 | 11});
        EXPECT_EQ(c.field(k), c.expected);
        EXPECT_EQ(k.buffered_bytes, 0u);
        EXPECT_EQ(k.tally.clears, 0);
    }
}

TEST(KeyerParameters, CommandSplitAcrossReadsIsStillOneCommand) {
    Keyer k = keyer_make({});
    feed(k, {0x04});
    // This byte would be a clear if the parser forgot, between calls, that 0x04 still waits for
    // its two arguments.
    feed(k, {0x0A});
    EXPECT_EQ(k.tally.clears, 0);
    feed(k, {0x0B});
    EXPECT_EQ(k.params.lead_in, 0x0A);
    EXPECT_EQ(k.params.tail, 0x0B);
}

TEST(KeyerParameters, LineResetForgetsAHalfCommand) {
    Keyer k = keyer_make({});
    feed(k, {0x02});
    // The serve loop does the same when the host closes the port. Without it the 0x07 below would
    // complete the speed command: speed 7 and no pot answer, instead of the default 16 and 0x8B.
    keyer_line_reset(k);
    EXPECT_EQ(feed(k, {0x07}), Bytes{0x80 | 11});
    EXPECT_EQ(k.params.speed_wpm, 16);
}

TEST(KeyerParameters, LoadDefaultsFrameSetsTheBlockAndAnswersItsPotRequest) {
    Keyer k = keyer_make({});
    // Values chosen to look like commands and attach bytes.
    const Bytes block = {0x44, 0x07, 0x0A, 0x13, 0x00, 0x02, 0x08, 0x15,
                         0x0F, 0x0B, 0x0E, 0x04, 0x05, 0x06, 0x07};
    // One command byte, 15 settings, a pot request and a closing 0x15 make the 18 bytes. The block
    // itself contains 0x07 twice, 0x13 and 0x15, so the tallies below would be too high if any of
    // these were read as a command.
    Bytes frame = Bytes{0x0F} + block + Bytes{0x07, 0x15};
    ASSERT_EQ(frame.size(), 18u);
    EXPECT_EQ(feed(k, frame), Bytes{0x80 | 11});

    const KeyerParams& p = k.params;
    // The fields are listed in the order the block carries them, from the mode register to the
    // spare byte, so two swapped settings make the comparison fail.
    const Bytes held = {p.mode_register,   p.speed_wpm, p.sidetone,       p.weight,
                        p.lead_in,         p.tail,      p.min_wpm,        p.wpm_range,
                        p.first_extension, p.key_comp,  p.farnsworth_wpm, p.paddle_switchpoint,
                        p.dit_dah_ratio,   p.pin_config, p.spare};
    EXPECT_EQ(held, block);
    EXPECT_EQ(k.tally.defaults_loads, 1);
    EXPECT_EQ(k.tally.frame_ends, 1);
    EXPECT_EQ(k.tally.pot_requests, 1);
    EXPECT_EQ(k.tally.attach_bytes, 0);
    EXPECT_EQ(k.buffered_bytes, 0u);
}

TEST(KeyerPot, RequestAndMovesReportThePosition) {
    Keyer k = keyer_make({});
    EXPECT_EQ(feed(k, {0x07}), Bytes{0x8B});
    EXPECT_TRUE(keyer_move_pot(k, 40));
    EXPECT_EQ(keyer_take_output(k), Bytes{0x80 | 40});
    EXPECT_EQ(feed(k, {0x07}), Bytes{0x80 | 40});
    EXPECT_TRUE(keyer_move_pot(k, 63));
    EXPECT_EQ(keyer_take_output(k), Bytes{0xBF});
    // A position outside 0 to 63 is refused as a whole: the call returns false, nothing is
    // reported and the pot stays where it was.
    EXPECT_FALSE(keyer_move_pot(k, 64));
    EXPECT_FALSE(keyer_move_pot(k, -1));
    EXPECT_EQ(keyer_take_output(k), Bytes{});
    EXPECT_EQ(k.pot, 63);
}

TEST(KeyerPot, SpeedZeroFollowsThePot) {
    Keyer k = keyer_make({});
    // Speed 0 hands the speed to the pot, and 0x05 sets its minimum to 10 and its range to 30.
    // Position 12 then gives 10 + 12 = 22.
    feed(k, {0x02, 0x00, 0x05, 10, 30, 0x00});
    keyer_move_pot(k, 12);
    EXPECT_EQ(keyer_effective_wpm(k), 22);
}

TEST(KeyerEcho, OnlyWithSerialEchoBit) {
    struct Case {
        uint8_t mode;
        Bytes expected;
    };
    const Case cases[] = {
        {0x00, {}},
        {MODE_PADDLE_ECHO, {}},
        {MODE_SERIAL_ECHO, text("CQ")},
        {0xFF, text("CQ")},
    };
    for (const Case& c : cases) {
        Keyer k = keyer_make(fast_config());
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(feed(k, Bytes{0x0E, c.mode} + text("CQ")), c.expected);
    }
}

// The stream sets speed 7 and cancels it, switches PTT on, merges, waits, sets the hang value and
// holds the key down, with letters in between. Each argument has to stay with its command, or it
// would show up as an echo or in the tallies.
TEST(KeyerBuffer, BufferedCommandsAmongTextAreNotEchoed) {
    Keyer k = echoing_keyer(fast_config());
    Bytes stream = text("A") + Bytes{0x1C, 0x07} + text("B") + Bytes{0x1E} + text("C") +
                   Bytes{0x18, 0x01, 0x1B} + text("D") + Bytes{0x1A, 0x0A, 0x1D, 0x05, 0x19, 0x08} +
                   text("E");
    EXPECT_EQ(feed(k, stream), text("ABCDE"));
    EXPECT_TRUE(k.ptt);
    EXPECT_EQ(k.merges, 1);
    EXPECT_EQ(k.hang_value, 5);
    EXPECT_EQ(k.buffered_wpm, 0);  // cancelled by 0x1E
    // Arguments 0x07, 0x0A and 0x08 were no pot request, clear or backspace.
    EXPECT_EQ(k.tally.pot_requests, 0);
    EXPECT_EQ(k.tally.clears, 0);
    EXPECT_EQ(k.tally.backspaces, 0);
}

TEST(KeyerBuffer, BufferedSpeedAppliesFromItsPlaceInTheText) {
    Keyer k = echoing_keyer();
    // E at 40 WPM: one dot plus the gap after it, 4 units of 30 ms.
    EXPECT_EQ(feed(k, Bytes{0x1C, 40} + text("E")), (Bytes{'E', 0xC4}));
    // Busy lasts through the gap after the dot, not just the dot, so the next event is the end of
    // all four units.
    EXPECT_EQ(keyer_next_event_us(k), 120 * MS);
    EXPECT_EQ(advance(k, 120 * MS), Bytes{0xC0});
    EXPECT_EQ(k.params.speed_wpm, 16);  // the set speed is untouched
}

TEST(KeyerBuffer, BackspaceTakesTheNewestEntryWholeAndClearEmptiesAll) {
    Keyer k = echoing_keyer(fast_config());
    feed(k, {0x06, 0x01});  // pause so that nothing is keyed yet
    feed(k, text("AB") + Bytes{0x1C, 20} + text("C"));
    // The letters take one byte each and the speed command two: 1 + 1 + 2 + 1 = 5. Two backspaces
    // then remove 1 and 2 bytes, leaving 2; removing just the argument would leave a command that
    // takes the next letter as its speed.
    EXPECT_EQ(k.buffered_bytes, 5u);
    feed(k, {0x08});  // C
    feed(k, {0x08});  // the speed command with its argument
    EXPECT_EQ(k.buffered_bytes, 2u);
    EXPECT_EQ(feed(k, {0x06, 0x00}), text("AB"));

    feed(k, {0x06, 0x01});
    feed(k, text("XYZ"));
    feed(k, {0x0A});
    EXPECT_EQ(k.buffered_bytes, 0u);
    EXPECT_EQ(feed(k, {0x06, 0x00}), Bytes{});
    feed(k, {0x08});  // backspace with nothing queued does nothing
    EXPECT_EQ(k.buffered_bytes, 0u);
    // The tally counts the commands received, so the backspace on an empty buffer is included.
    EXPECT_EQ(k.tally.backspaces, 3);
}

TEST(KeyerBuffer, ClearStopsTheSignBeingKeyed) {
    Keyer k = echoing_keyer();
    EXPECT_EQ(feed(k, text("TT")), (Bytes{'T', 0xC4}));
    // The clear ends the first T at once, hence the idle report with no time passed. The long
    // advance then shows that the second T was dropped and not merely delayed.
    EXPECT_EQ(feed(k, {0x0A}), Bytes{0xC0});
    EXPECT_EQ(advance(k, 5000 * MS), Bytes{});
}

TEST(KeyerBuffer, FullBufferDropsAndCounts) {
    KeyerConfig c;
    c.buffer_capacity = 4;
    c.high_water = 3;
    c.low_water = 1;
    Keyer k = keyer_make(c);
    // Paused, so no byte leaves the buffer and the fill level can be followed exactly.
    feed(k, {0x06, 0x01});
    feed(k, text("ABC"));
    feed(k, {0x1C, 20});  // two bytes do not fit into the one free byte
    feed(k, text("DE"));
    EXPECT_EQ(k.buffered_bytes, 4u);
    // The count is in bytes: the speed command loses both of its bytes although one would fit, D
    // takes the last free place and E is dropped, 2 + 1 = 3.
    EXPECT_EQ(k.tally.dropped, 3);
}

TEST(KeyerTiming, ParisTakesFiftyDots) {
    Keyer k = echoing_keyer();
    feed(k, {0x02, 20});  // 60 ms a dot
    // The trailing space counts towards the 50 units, and 50 dots of 60 ms are 3000 ms.
    Bytes out = feed(k, text("PARIS "));
    EXPECT_EQ(out, (Bytes{'P', 0xC4}));
    // Each character is echoed as its keying starts, so one millisecond before the end all are
    // out, the space included, and just the idle report is missing.
    EXPECT_EQ(advance(k, 2999 * MS), text("ARIS "));
    EXPECT_EQ(advance(k, 1 * MS), Bytes{0xC0});
}

TEST(KeyerStatus, BusyIsReportedOncePerChange) {
    Keyer k = echoing_keyer();  // 16 WPM: 75 ms a dot, E lasts 300 ms
    EXPECT_EQ(feed(k, text("EE")), (Bytes{'E', 0xC4}));
    // The second E starts as the first ends: no idle report in between.
    EXPECT_EQ(advance(k, 300 * MS), text("E"));
    EXPECT_EQ(advance(k, 299 * MS), Bytes{});
    EXPECT_EQ(advance(k, 1 * MS), Bytes{0xC0});
    EXPECT_EQ(advance(k, 10000 * MS), Bytes{});
    // With nothing scheduled there is no next event, which the serve loop turns into a wait
    // without a timeout of the keyer's own.
    EXPECT_EQ(keyer_next_event_us(k), std::nullopt);
}

TEST(KeyerStatus, HoldAboveHighWaterUntilLowWater) {
    KeyerConfig c;
    c.high_water = 4;
    c.low_water = 2;
    Keyer k = keyer_make(c);
    feed(k, {0x06, 0x01});
    // Four bytes reach the mark without raising hold; it takes the fifth to go above it.
    EXPECT_EQ(feed(k, text("ABCD")), Bytes{});
    EXPECT_EQ(feed(k, text("E")), Bytes{0xC1});
    EXPECT_EQ(feed(k, text("F")), Bytes{});
    EXPECT_EQ(feed(k, {0x08, 0x08, 0x08}), Bytes{});  // 3 left: still holding
    // Hold drops when the level reaches the low mark, here 2. The gap between the marks keeps one
    // byte more or less from toggling the status.
    EXPECT_EQ(feed(k, {0x08}), Bytes{0xC0});
}

TEST(KeyerStatus, HoldClearsAsTheKeyerWorksThroughTheBuffer) {
    KeyerConfig c;
    c.high_water = 3;
    c.low_water = 1;
    Keyer k = keyer_make(c);
    feed(k, {0x02, 60});  // 20 ms a dot; E is 80 ms
    // The first E leaves the buffer at once (busy); the fifth byte puts four
    // in the buffer, one more than the high-water mark.
    EXPECT_EQ(feed(k, text("EEEEE")), (Bytes{0xC4, 0xC5}));
    EXPECT_EQ(advance(k, 80 * MS), Bytes{});       // 3 queued: still above 1
    EXPECT_EQ(advance(k, 80 * MS), Bytes{});       // 2 queued
    EXPECT_EQ(advance(k, 80 * MS), Bytes{0xC4});   // 1 queued: hold off, still busy
    // Signs start at 0, 80, 160, 240 and 320 ms. The fifth ends at 400 ms, which is 160 ms after
    // the previous check at 240 ms.
    EXPECT_EQ(advance(k, 160 * MS), Bytes{0xC0});
}

TEST(KeyerStatus, InjectedBits) {
    struct Case {
        const char* name;
        std::function<void(Keyer&, bool)> set;
        uint8_t on_byte;
    };
    const Case cases[] = {
        {"break-in", keyer_set_break_in, 0xC2},
        {"wait", keyer_set_wait, 0xD0},
        {"hold", keyer_set_hold, 0xC1},
    };
    for (const Case& c : cases) {
        Keyer k = keyer_make({});
        SCOPED_TRACE(c.name);
        c.set(k, true);
        EXPECT_EQ(keyer_take_output(k), Bytes{c.on_byte});
        // Setting a bit that is already set changes nothing, so nothing is sent.
        c.set(k, true);
        EXPECT_EQ(keyer_take_output(k), Bytes{});
        c.set(k, false);
        EXPECT_EQ(keyer_take_output(k), Bytes{0xC0});
    }
}

TEST(KeyerStatus, BreakInDropsQueuedTextAndHoldsKeyingUntilItEnds) {
    Keyer k = echoing_keyer();
    EXPECT_EQ(feed(k, text("TEST")), (Bytes{'T', 0xC4}));
    keyer_set_break_in(k, true);
    // The status goes straight from 0xC4 to 0xC2: break-in stops the T being keyed, so busy clears
    // in the same report that raises break-in, and the queued EST is lost.
    EXPECT_EQ(keyer_take_output(k), Bytes{0xC2});
    EXPECT_EQ(k.buffered_bytes, 0u);
    EXPECT_EQ(feed(k, text("K")), Bytes{});  // queued while the paddles have the keyer
    keyer_set_break_in(k, false);
    // Only text that was queued before the break-in is dropped; the K received during it starts as
    // soon as it ends.
    EXPECT_EQ(keyer_take_output(k), (Bytes{'K', 0xC4}));
}

TEST(KeyerStatus, BufferedWaitRaisesWaitBit) {
    Keyer k = echoing_keyer();
    // The argument counts seconds, so 2 keeps the wait bit up for 2000 ms.
    EXPECT_EQ(feed(k, Bytes{0x1A, 2}), Bytes{0xD0});
    EXPECT_EQ(advance(k, 1999 * MS), Bytes{});
    EXPECT_EQ(advance(k, 1 * MS), Bytes{0xC0});
}

TEST(KeyerStatus, KeyDownOnlyReportedOnLegacyCommandSet) {
    Keyer legacy = keyer_make({});
    EXPECT_EQ(feed(legacy, {0x0B, 0x01}), Bytes{0xC8});
    EXPECT_EQ(feed(legacy, {0x0B, 0x00}), Bytes{0xC0});

    Keyer extended = keyer_make({});
    feed(extended, {0x00, 0x0B});
    EXPECT_EQ(feed(extended, {0x0B, 0x01}), Bytes{});
    // The key is down here as well; on the extended set it is just left out of the status, where
    // the same bit marks a pushbutton report.
    EXPECT_TRUE(extended.tune);
}

TEST(KeyerOperator, PaddleContacts) {
    struct Case {
        bool left, right;
        uint8_t byte;
    };
    for (const Case& c : {Case{false, false, 0xDC}, Case{true, false, 0xDE},
                          Case{false, true, 0xDD}, Case{true, true, 0xDF}}) {
        // The byte is 0xDC plus 2 for left and 1 for right. Each call reports, even when nothing
        // changed: on a fresh keyer, both contacts open still gives 0xDC.
        Keyer k = keyer_make({});
        keyer_set_paddles(k, c.left, c.right);
        EXPECT_EQ(keyer_take_output(k), Bytes{c.byte});
    }
}

TEST(KeyerOperator, PushbuttonsReportAndRelease) {
    Keyer k = keyer_make({});
    feed(k, {0x00, 0x0B});  // reported on the extended command set only
    EXPECT_TRUE(keyer_press_button(k, 1));
    EXPECT_EQ(keyer_take_output(k), Bytes{0xC9});
    EXPECT_TRUE(keyer_press_button(k, 4));
    // Buttons add up until released: 0xC8 with 0x01 for button 1 and 0x10 for button 4 gives 0xD9.
    // Buttons 2 and 3 add 0x02 and 0x04, skipping 0x08, which is already part of the report.
    EXPECT_EQ(keyer_take_output(k), Bytes{0xD9});
    EXPECT_FALSE(keyer_press_button(k, 5));
    keyer_release_buttons(k);
    EXPECT_EQ(keyer_take_output(k), Bytes{0xC8});

    Keyer k2 = keyer_make({});
    feed(k2, {0x00, 0x0B});
    keyer_press_button(k2, 2);
    EXPECT_EQ(keyer_take_output(k2), Bytes{0xCA});
    keyer_press_button(k2, 3);
    EXPECT_EQ(keyer_take_output(k2), Bytes{0xCE});

    Keyer legacy = keyer_make({});
    // The press is accepted on the legacy set too, so true says that the number is valid, not that
    // a byte was sent.
    EXPECT_TRUE(keyer_press_button(legacy, 2));
    keyer_release_buttons(legacy);
    EXPECT_EQ(keyer_take_output(legacy), Bytes{});
}

// A status never looks like a paddle byte (bits 2, 3 and 4 all set): key-down gives way.
TEST(KeyerStatus, BusyKeyDownAndWaitTogetherLeaveKeyDownOut) {
    Keyer k = keyer_make({});
    EXPECT_EQ(feed(k, {0x0B, 0x01}), Bytes{0xC8});
    keyer_set_wait(k, true);
    EXPECT_EQ(keyer_take_output(k), Bytes{0xD8});
    // Busy 0x04, key-down 0x08 and wait 0x10 on top of 0xC0 would make 0xDC, the byte for both
    // paddle contacts open. Leaving out 0x08 gives 0xD4.
    EXPECT_EQ(feed(k, {0x19, 0x02}), Bytes{0xD4}) << "busy and wait, not 0xDC";
}

TEST(KeyerOperator, ReleaseRepeatsAStatusThatIsNotIdle) {
    Keyer k = echoing_keyer();
    feed(k, {0x00, 0x0B});
    feed(k, text("T"));  // busy
    keyer_take_output(k);
    keyer_press_button(k, 3);
    keyer_release_buttons(k);
    // The release byte 0xC8 is followed by the current status because the keyer is busy. In the
    // idle case of the pushbutton test, 0xC8 comes alone.
    EXPECT_EQ(keyer_take_output(k), (Bytes{0xCC, 0xC8, 0xC4}));
}

TEST(KeyerOperator, PaddleSendingEchoesWithPaddleEchoOnly) {
    struct Case {
        uint8_t mode;
        Bytes expected;
    };
    const Case cases[] = {
        {MODE_PADDLE_ECHO, Bytes{0xC2} + text("CQ") + Bytes{0xC0}},
        {MODE_SERIAL_ECHO, Bytes{0xC2, 0xC0}},
    };
    for (const Case& c : cases) {
        Keyer k = keyer_make({});
        feed(k, {0x0E, c.mode});
        // Sending by paddle raises break-in, sends the text as capitals if paddle echo is on, and
        // lowers break-in again. The serial echo bit has no effect on it.
        keyer_paddle_send(k, "cq");
        EXPECT_EQ(keyer_take_output(k), c.expected) << int(c.mode);
    }
}

TEST(KeyerDescribe, ListsHeldSettings) {
    Keyer k = keyer_make({});
    feed(k, {0x02, 33, 0x00, 0x0B, 0x00, 0x02});
    std::string d = keyer_describe(k);
    for (const char* want : {"speed=33", "set=extended", "host=open", "version=23", "queued=0"})
        EXPECT_NE(d.find(want), std::string::npos) << want << " in " << d;
}

// ---- the outputs a transmitter sees ----

namespace {

// A keyer at 20 WPM (a dot is 60 ms) with the pins, lead-in and tail given.
Keyer outputs_keyer(uint8_t pins, uint8_t lead_in = 0, uint8_t tail = 0) {
    Keyer k = keyer_make({});
    // Speed, pin configuration, lead-in and tail go in one write. Lead-in and tail count in steps
    // of 10 ms, so a lead-in of 5 is 50 ms.
    feed(k, {0x02, 20, 0x09, pins, 0x04, lead_in, tail});
    return k;
}

// The two lines after the pin configuration has been applied. They can differ from keyer_key_down
// and k.ptt, which hold the keyer's state whatever the pins.
struct Outputs {
    bool key, ptt;
    bool operator==(const Outputs& o) const { return key == o.key && ptt == o.ptt; }
};

// Takes an absolute time, and changes due at exactly that time have already happened: a dot from 0
// to 60 ms reads as up at 60. Status and echo bytes stay queued.
Outputs at(Keyer& k, int64_t when_us) {
    keyer_advance_to(k, when_us);
    return {keyer_key_output(k), keyer_ptt_output(k)};
}

}  // namespace

TEST(KeyerOutputs, PinsSayWhichOutputsTuneAndABufferedPttDrive) {
    struct Case {
        uint8_t pins;
        Outputs tuned, ptt_on;
    };
    // Bit 0x01 enables the PTT output, and either 0x04 or 0x08 lets the key output work. 0x0D has
    // all three, so tune drives both outputs, while a buffered PTT-on moves PTT alone and needs
    // 0x01.
    for (const Case& c : {Case{0x0D, {true, true}, {false, true}}, Case{0x04, {true, false}, {false, false}},
                          Case{0x08, {true, false}, {false, false}}, Case{0x01, {false, true}, {false, true}},
                          Case{0x02, {false, false}, {false, false}}}) {
        Keyer k = outputs_keyer(c.pins);
        feed(k, {0x0B, 0x01});
        EXPECT_EQ(at(k, 0), c.tuned) << int(c.pins);
        EXPECT_TRUE(keyer_key_down(k)) << "the key (and sidetone) whatever the pins";
        feed(k, {0x0B, 0x00, 0x18, 0x01});
        EXPECT_EQ(at(k, 0), c.ptt_on) << int(c.pins);
        feed(k, {0x18, 0x00});
        EXPECT_EQ(at(k, 0), (Outputs{false, false})) << int(c.pins);
    }
}

TEST(KeyerOutputs, TextKeysItsElementsBetweenLeadInAndTail) {
    // "A" is .- : dot 0-60, gap, dah 120-300, then three units to 480. A lead-in of 50 ms
    // puts all of it 50 ms later; the tail of 100 ms holds PTT past the sign's end.
    Keyer k = outputs_keyer(0x05, 5, 10);
    feed(k, text("A"));
    EXPECT_EQ(at(k, 0), (Outputs{false, true})) << "PTT first, for the lead-in";
    EXPECT_EQ(at(k, 49 * MS), (Outputs{false, true}));
    EXPECT_EQ(at(k, 50 * MS), (Outputs{true, true})) << "the dot";
    EXPECT_EQ(at(k, 111 * MS), (Outputs{false, true})) << "the gap";
    EXPECT_EQ(at(k, 170 * MS), (Outputs{true, true})) << "the dah";
    EXPECT_EQ(at(k, 349 * MS), (Outputs{true, true}));
    EXPECT_EQ(at(k, 351 * MS), (Outputs{false, true}));
    EXPECT_EQ(at(k, 629 * MS), (Outputs{false, true})) << "the tail, after the sign ended at 530 ms";
    EXPECT_EQ(at(k, 630 * MS), (Outputs{false, false}));
    EXPECT_EQ(keyer_next_event_us(k), std::nullopt);

    // A sign that follows within the tail needs no lead-in; a clear ends the run at once,
    // and the tail runs from there.
    feed(k, text("E"));
    EXPECT_EQ(at(k, 630 * MS), (Outputs{false, true})) << "a lead-in again: PTT had dropped";
    EXPECT_EQ(at(k, 680 * MS), (Outputs{true, true}));
    feed(k, text("EE"));
    keyer_advance_to(k, 740 * MS);
    // The first E started at 680 ms and its dot has just ended at 740. The clear drops the
    // remaining gap and the two queued letters, so the 100 ms tail runs from 740 to 840.
    feed(k, {0x0A});
    EXPECT_EQ(at(k, 740 * MS), (Outputs{false, true}));
    EXPECT_EQ(at(k, 840 * MS), (Outputs{false, false}));
}

TEST(KeyerOutputs, ABufferedKeyDownKeysForItsSecondsAndWithoutPttPinNoPtt) {
    Keyer k = outputs_keyer(0x04);
    // The PTT-on takes no time, so the key-down behind it starts at 0 and lasts its 2 seconds.
    feed(k, {0x18, 0x01, 0x19, 0x02});
    EXPECT_EQ(at(k, 0), (Outputs{true, false}));
    EXPECT_EQ(at(k, 1999 * MS), (Outputs{true, false}));
    EXPECT_EQ(at(k, 2000 * MS), (Outputs{false, false}));
    EXPECT_TRUE(k.ptt) << "the buffered PTT-on holds, though no pin drives it";
}

TEST(KeyerOutputs, ThePeersPaddleStateKeysWholeElements) {
    Keyer k = outputs_keyer(0x05);
    feed(k, {0x14, 0x02});  // left: dits
    EXPECT_EQ(at(k, 0), (Outputs{true, true}));
    EXPECT_EQ(at(k, 60 * MS), (Outputs{false, true})) << "the gap";
    EXPECT_EQ(at(k, 120 * MS), (Outputs{true, true})) << "the next dit";
    // Released at 120 ms, just as the second dit begins, which therefore still runs to 180 ms.
    feed(k, {0x14, 0x00});
    EXPECT_EQ(at(k, 150 * MS), (Outputs{true, true})) << "an element once begun is keyed whole";
    EXPECT_EQ(at(k, 180 * MS), (Outputs{false, true})) << "then the paddle hang: one word";
    // The hang is 7 dots of 60 ms, 420 ms, counted from the end of the last element. It is checked
    // one microsecond before and exactly at the limit.
    EXPECT_EQ(at(k, 180 * MS + 7 * 60 * MS - 1), (Outputs{false, true}));
    EXPECT_EQ(at(k, 180 * MS + 7 * 60 * MS), (Outputs{false, false}));
    EXPECT_FALSE(keyer_key_down(k));

    // Both contacts: dah (the last was a dit), dit, dah... The keyer's own paddles take
    // over from the peer's.
    const int64_t t = k.now_us;
    // From t the elements are a dah 0 to 180, a gap, a dit 240 to 300, a gap and a dah from 360
    // ms. The checks fall inside these spans, away from the edges.
    feed(k, {0x14, 0x03});
    EXPECT_EQ(at(k, t + 170 * MS).key, true) << "a dah from 0 to 180 ms";
    EXPECT_EQ(at(k, t + 190 * MS).key, false);
    EXPECT_EQ(at(k, t + 250 * MS).key, true) << "a dit from 240 to 300 ms";
    EXPECT_EQ(at(k, t + 310 * MS).key, false);
    EXPECT_EQ(at(k, t + 370 * MS).key, true) << "a dah again";
    keyer_set_break_in(k, true);
    EXPECT_EQ(at(k, t + 1000 * MS).key, false);
    keyer_set_break_in(k, false);
    // The peer's contacts are still recorded as closed, so its keying resumes the moment break-in
    // ends, with no new command.
    EXPECT_EQ(at(k, t + 1000 * MS).key, true);
}

TEST(KeyerOutputs, PaddleHangFollowsThePinsOnlyWhileTheTailIsZero) {
    struct Case {
        uint8_t pins, tail;
        int64_t hang_us;
    };
    // With a tail of 0 the hang comes from the pins: 7 dots, 420 ms, for 0x01 and twice that for
    // 0x31. A tail of 3 gives 30 ms although the pins are again 0x31.
    for (const Case& c : {Case{0x01, 0, 420 * MS}, Case{0x31, 0, 840 * MS}, Case{0x31, 3, 30 * MS}}) {
        Keyer k = outputs_keyer(c.pins, 0, c.tail);
        // Press and release arrive together at time 0, yet the dah is keyed whole, 3 dots of 60
        // ms, so the hang starts at 180 ms.
        feed(k, {0x14, 0x01, 0x14, 0x00});  // one dah: down 0 to 180 ms
        EXPECT_TRUE(at(k, 180 * MS + c.hang_us - 1).ptt) << int(c.pins) << " " << int(c.tail);
        EXPECT_FALSE(at(k, 180 * MS + c.hang_us).ptt) << int(c.pins) << " " << int(c.tail);
    }
}
