// How the reader sorts the keyer's bytes and what it keeps for the writer.
#include "station_fixture.h"

#include "keyer/keyer_events.h"

namespace {

class KeyerReader : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        keyer_link.attached = 1;  // attached, loops not running: the test is the reader
    }
    void TearDown() override {
        keyer_link.attached = 0;  // no loops to end
        StationFixture::TearDown();
    }
};

struct Sorted {
    std::uint8_t byte;
    std::uint8_t min_wpm;
    int kind;
    std::uint8_t value;
};

TEST_F(KeyerReader, SortsEveryKindOfByte) {
    const Sorted table[] = {
        // Paddle bytes: never status bytes; bit 1 left, bit 0 right.
        {0xDC, 5, keyer_event_paddle, 0}, {0xDD, 5, keyer_event_paddle, 1},
        {0xDE, 5, keyer_event_paddle, 2}, {0xDF, 5, keyer_event_paddle, 3},
        {0xFC, 5, keyer_event_paddle, 0}, {0xFD, 5, keyer_event_paddle, 1},
        {0xFE, 5, keyer_event_paddle, 2}, {0xFF, 5, keyer_event_paddle, 3},
        // Status bytes: the low six bits.
        {0xC0, 5, keyer_event_status, 0}, {0xC2, 5, keyer_event_status, 2},
        {0xDB, 5, keyer_event_status, 0x1B}, {0xE0, 5, keyer_event_status, 0x20},
        {0xFB, 5, keyer_event_status, 0x3B},
        // Speed pot: position plus the minimum last sent, kept to a byte.
        {0x80, 5, keyer_event_speed_pot, 5}, {0xBF, 5, keyer_event_speed_pot, 68},
        {0x8B, 10, keyer_event_speed_pot, 21}, {0xBF, 250, keyer_event_speed_pot, 57},
        // Echo: the character itself.
        {0x41, 5, keyer_event_echo, 'A'}, {0x00, 5, keyer_event_echo, 0}, {0x7F, 5, keyer_event_echo, 0x7F},
    };
    for (const Sorted& s : table) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(s.byte));
        keyer_link.sent[reg_min_wpm] = s.min_wpm;
        keyer_link.requested[reg_min_wpm] = 99;  // the pot counts from what the keyer was told
        const KeyerEvent e = keyer_classify(s.byte);
        EXPECT_EQ(e.kind, s.kind);
        EXPECT_EQ(e.value, s.value);
    }
}

struct StatusCase {
    std::uint8_t extended;
    std::uint8_t byte;
    std::uint8_t last_status;  // after the byte, starting from 0x04
    bool break_in;
};

TEST_F(KeyerReader, StatusBytesAndPushbuttonReports) {
    const StatusCase table[] = {
        {0, 0xC2, 0x02, true},   // break-in
        {1, 0xC2, 0x02, true},
        {0, 0xC1, 0x01, false},  // hold
        {0, 0xC0, 0x00, false},  // nothing set: releases an earlier hold
        // A legacy keyer: bit 3 is key down, the byte is status as any other.
        {0, 0xC9, 0x09, false},
        {0, 0xCA, 0x0A, true},
        {0, 0xC8, 0x08, false},
        // An extended keyer: bit 3 marks a pushbutton report, which is neither hold nor break-in.
        {1, 0xC9, 0x04, false},
        {1, 0xCA, 0x04, false},
        {1, 0xCC, 0x04, false},
        {1, 0xD8, 0x04, false},
        {1, 0xC8, 0x04, false},
    };
    for (const StatusCase& c : table) {
        SCOPED_TRACE(testing::Message() << "extended " << int(c.extended) << " byte 0x" << std::hex << int(c.byte));
        keyer_link.last_status = 0x04;
        keyer_link.break_in_pending = 0;
        keyer_link.extended = c.extended;
        fake_keyer.wakes = 0;
        keyer_take_byte(c.byte);
        EXPECT_EQ(keyer_link.last_status, c.last_status);
        EXPECT_EQ(keyer_last_status(), c.last_status);
        EXPECT_EQ(keyer_link.break_in_pending, c.break_in ? 1 : 0);
        // At once, and again once the relay has stopped a playing message, so that a byte
        // its player queued in between is discarded too.
        EXPECT_EQ(fake_keyer.wakes, c.break_in ? 2 : 0) << "a break-in wakes the writer twice";
    }
}

TEST_F(KeyerReader, OtherBytesLeaveTheWritersFactsAlone) {
    keyer_link.last_status = 0x01;
    keyer_link.extended = 0;
    for (std::uint8_t byte : {0x41, 0x80, 0xBF, 0xDE, 0xFF}) keyer_take_byte(byte);
    EXPECT_EQ(keyer_link.last_status, 0x01);
    EXPECT_EQ(keyer_link.break_in_pending, 0);
}

TEST_F(KeyerReader, PotSpeedReachesTheStation) {
    keyer_link.sent[reg_min_wpm] = 5;
    keyer_take_byte(0xBF);
    EXPECT_EQ(station.pot_speed, 68);
    keyer_take_byte(0x80);
    EXPECT_EQ(station.pot_speed, 5);
}

}  // namespace
