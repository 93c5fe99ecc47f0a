// The station's record of its transmissions, and the RemoteSide's transmit time-out: one
// cause that keeps the transmitter on past the limit is let go, is told to the ControlPoint,
// and keys again only once its operator has ended it and begun anew; text never times out.
#include "peer_fixture.h"

#include "peer/tx_timeout_packet.h"
#include "station/link/link_pace.h"
#include "station/console.h"
#include "station/console_start.h"
#include "station/tx_record.h"

#include <algorithm>
#include <functional>

namespace {

constexpr unsigned limit_s = 5;
constexpr std::uint64_t limit_ms = limit_s * 1000;

std::string announce(std::uint32_t flags) {
    std::uint8_t payload[peer_payload_size];
    extension_announce_payload({extension_version, flags}, payload);
    return wire_packet(PEER_EXTENSION, extension_announce, payload);
}

std::string chars(std::initializer_list<std::uint8_t> bytes) {
    std::string wire;
    for (const std::uint8_t b : bytes) wire += wire_packet(PEER_KEY_CHAR, b);
    return wire;
}

bool has(const Requests& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

class TxRecord : public PeerStation {
protected:
    // A RemoteSide Server linked to 192.0.2.7 (a ControlPoint of this version, unless
    // `peer_flags` says otherwise), with the limit of the tests.
    void remote_side(std::uint32_t peer_flags = extension_quick_release | extension_tx_timeout_flag) {
        fake_net.peer_address = 0x070200C0;  // 192.0.2.7 in wire order
        linked(net_mode_server, net_role_remote_side);
        station.tx.limit_s = limit_s;
        link_pace_starts();
        if (peer_flags != 0) arrive(announce(peer_flags));
        keyer_words();
    }

    // The keyer reports its buffer empty and not busy.
    static void keyer_idle() { route_keyer_event(keyer_event_status, 0xC0); }

    // Time passes with the ControlPoint's beats and pings coming, so that no silence
    // watch has a say.
    void pass_linked(std::uint64_t ms) {
        for (std::uint64_t done = 0; done < ms; done += link_pace_ms) {
            if (done % 200 == 0) arrive(wire_packet(PEER_PING, 0));
            fake_window.now_ms += link_pace_ms;
            link_pace_tick();
        }
    }

    std::vector<std::string> timeouts_told() { return sent_kind(extension_tx_timeout); }
};

// Each limited cause: how the ControlPoint starts it, ends it, and begins it anew.
struct Cause {
    const char* name;
    TxCause cause;
    std::string starts, ends;
    const char* keyed;  // what the keyer is asked when it starts
    bool held_after;    // the same cause, asked again without an end, keys nothing
};

const Cause causes[] = {
    {"tune", TxCause::tune, wire_packet(PEER_TUNE, 1), wire_packet(PEER_TUNE, 0), "tune 1", true},
    {"paddle", TxCause::paddle, wire_packet(PEER_PADDLE, 2), wire_packet(PEER_PADDLE, 0), "paddle 2", true},
    {"ptt", TxCause::ptt, chars({0x18, 0x01}), chars({0x18, 0x00}), "queue 24 1", true},
    // A key-down's item is gone with the release: the next one is new.
    {"key", TxCause::key, chars({0x19, 0x0A}), "", "queue 25 10", false},
};

TEST_F(TxRecord, EachLimitedCauseLetsGoJustPastTheLimitAndKeysAgainOnlyWhenBegunAnew) {
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        remote_side();
        arrive(c.starts);
        EXPECT_TRUE(has(keyer_words(), c.keyed));
        route_keyer_event(keyer_event_status, 0xC0 | status_busy);  // the keyer sends
        const std::uint64_t started = fake_window.now_ms;

        pass_linked(limit_ms);
        EXPECT_FALSE(has(keyer_words(), "release")) << "at the limit itself nothing is let go";
        EXPECT_TRUE(fake_tx_log.entries.empty());
        pass_linked(link_pace_ms);
        EXPECT_TRUE(has(keyer_words(), "release"));
        EXPECT_EQ(fake_tx_log.timeouts, std::vector<unsigned>{limit_s});
        ASSERT_EQ(fake_tx_log.entries.size(), 1u);
        const TxEntry& e = fake_tx_log.entries[0];
        EXPECT_EQ(e.cause, c.cause);
        EXPECT_EQ(e.ended_by, TxEnd::timeout);
        EXPECT_EQ(e.start_ms, started);
        EXPECT_EQ(e.end_ms, started + limit_ms + link_pace_ms);
        EXPECT_STREQ(e.address, "192.0.2.7");
        EXPECT_STREQ(e.operator_name, "-");
        ASSERT_EQ(timeouts_told().size(), 1u) << "the ControlPoint is told";
        EXPECT_EQ(station.peer_connected, 1u) << "the link stays";

        // Asked again without an end: a stuck cause does not key itself again.
        arrive(c.starts);
        EXPECT_EQ(has(keyer_words(), c.keyed), !c.held_after);
        pass_linked(limit_ms + 2 * link_pace_ms);
        keyer_words();
        // Ended and begun anew, it keys as ever.
        arrive(c.ends + c.starts);
        EXPECT_TRUE(has(keyer_words(), c.keyed));
    }
}

TEST_F(TxRecord, TextIsNeverLimitedAndEndsWhenTheKeyerHasKeyedIt) {
    remote_side();
    arrive(wire_packet(PEER_TYPED_CHAR, 'A') + wire_packet(PEER_TYPED_CHAR, 'B'));
    keyer_words();
    const std::uint64_t started = fake_window.now_ms;
    route_keyer_event(keyer_event_status, 0xC0 | status_busy);
    pass_linked(3 * limit_ms);
    EXPECT_FALSE(has(keyer_words(), "release"));
    EXPECT_TRUE(fake_tx_log.entries.empty()) << "busy: still sending";
    keyer_idle();
    const std::uint64_t idle_at = fake_window.now_ms;
    pass_linked(link_pace_ms);
    ASSERT_EQ(fake_tx_log.entries.size(), 1u);
    const TxEntry& e = fake_tx_log.entries[0];
    EXPECT_EQ(e.cause, TxCause::text);
    EXPECT_EQ(e.ended_by, TxEnd::operator_ended);
    EXPECT_EQ(e.start_ms, started);
    EXPECT_EQ(e.end_ms, idle_at) << "when the keyer said so, not at the next tick";
    EXPECT_TRUE(fake_tx_log.timeouts.empty());
}

// Only a RemoteSide with a limit lets go; the record is kept all the same.
TEST_F(TxRecord, NoLimitOrNoRemoteSideLetsNothingGo) {
    struct Case {
        std::uint32_t role;
        unsigned limit;
    };
    for (const Case c : {Case{net_role_remote_side, 0}, Case{net_role_converse, limit_s}}) {
        SCOPED_TRACE(c.role);
        TearDown();
        SetUp();
        linked(net_mode_server, c.role);
        station.tx.limit_s = c.limit;
        arrive(wire_packet(PEER_PADDLE, 1));
        keyer_words();
        pass_linked(4 * limit_ms);
        EXPECT_FALSE(has(keyer_words(), "release"));
        EXPECT_TRUE(fake_tx_log.timeouts.empty());
        arrive(wire_packet(PEER_PADDLE, 0));
        ASSERT_EQ(fake_tx_log.entries.size(), 1u);
        EXPECT_EQ(fake_tx_log.entries[0].end_ms - fake_tx_log.entries[0].start_ms, 4 * limit_ms);
    }
}

// Why each transmission ended.
TEST_F(TxRecord, EachEndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> end;
        TxEnd why;
    };
    const Case cases[] = {
        {"tune off", [this] { arrive(wire_packet(PEER_TUNE, 0)); }, TxEnd::operator_ended},
        {"clear", [this] { arrive(wire_packet(PEER_CLEAR, 0)); }, TxEnd::operator_ended},
        {"link lost",
         [] {
             fake_net.peer_closed[client] = true;
             on_socket_event(net_event_close);
         },
         TxEnd::link_lost},
        {"link silent", [this] { pass(silence_limit_ms); }, TxEnd::link_lost},
        {"close", [] { station_close(); }, TxEnd::close},
        {"signal",
         [] {
             tx_record_ends_all(TxEnd::signal);
             station_close();
         },
         TxEnd::signal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        remote_side(0);
        station.tx.limit_s = 0;
        arrive(wire_packet(PEER_TUNE, 1) + chars({0x18, 0x01}));
        c.end();
        ASSERT_FALSE(fake_tx_log.entries.empty());
        for (const TxEntry& e : fake_tx_log.entries)
            if (e.cause == TxCause::tune) EXPECT_EQ(e.ended_by, c.why);
        if (c.why != TxEnd::operator_ended) {
            EXPECT_EQ(fake_tx_log.entries.size(), 2u) << "tune and PTT both";
            for (const TxEntry& e : fake_tx_log.entries) EXPECT_EQ(e.ended_by, c.why);
        }
    }
}

// What the station's own operator keys is local, and has no operator's name.
TEST_F(TxRecord, WhatTheLocalOperatorKeysIsLocal) {
    console_tune();
    console_tune();
    ASSERT_EQ(fake_tx_log.entries.size(), 1u);
    EXPECT_STREQ(fake_tx_log.entries[0].address, "local");
    EXPECT_STREQ(fake_tx_log.entries[0].operator_name, "-");
    EXPECT_EQ(fake_tx_log.entries[0].ended_by, TxEnd::operator_ended);
}

TEST_F(TxRecord, OnlyAPeerThatAnnouncedTheTimeOutIsToldOfIt) {
    remote_side(extension_quick_release);
    arrive(wire_packet(PEER_TUNE, 1));
    pass_linked(limit_ms + link_pace_ms);
    EXPECT_TRUE(has(keyer_words(), "release"));
    EXPECT_TRUE(timeouts_told().empty());

    TearDown();
    SetUp();
    remote_side();
    arrive(wire_packet(PEER_PADDLE, 1));
    pass_linked(limit_ms + link_pace_ms);
    const std::vector<std::string> told = timeouts_told();
    ASSERT_EQ(told.size(), 1u);
    TxTimeout read;
    ASSERT_TRUE(tx_timeout_read(reinterpret_cast<const std::uint8_t*>(told[0].data()), &read));
    EXPECT_EQ(read.cause, TxTimeoutCause::paddle);
    EXPECT_EQ(read.limit_s, limit_s);
}

// The ControlPoint: its window says it, and lets go of its Tune, which the remote needs to
// see end before a new one keys.
TEST_F(TxRecord, TheControlPointShowsTheTimeOutAndLetsGoOfItsTune) {
    linked(net_mode_client, net_role_control_point);
    link_pace_starts();
    arrive(announce(extension_quick_release | extension_tx_timeout_flag));
    console_tune();
    ASSERT_EQ(station.tune_on, 1);
    fake_net.wire[connection()].clear();
    std::uint8_t payload[peer_payload_size];
    tx_timeout_payload({TxTimeoutCause::tune, 180}, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_tx_timeout, payload));
    EXPECT_NE(typing_pane().find("\r\nTransmit time-out: the remote released the key (tune on for over 180 s)"),
              std::string::npos)
        << typing_pane();
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(sent(), (Packets{{PEER_TUNE, 0}}));
}

TEST_F(TxRecord, AControlPointThatDidNotAnnounceItIgnoresTheTimeOut) {
    linked(net_mode_client, net_role_control_point);
    link_pace_starts();
    std::uint8_t payload[peer_payload_size];
    tx_timeout_payload({TxTimeoutCause::tune, 180}, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_tx_timeout, payload));
    EXPECT_EQ(typing_pane().find("time-out"), std::string::npos);
}

// The door's requests in the record's words.
TEST(TxAsk, EachRequestStartsOrEndsItsCause) {
    struct Case {
        KeyingAsked what;
        std::vector<std::uint8_t> bytes;
        bool starts, ends;
        TxCause cause;
    };
    const Case cases[] = {
        {KeyingAsked::tune_on, {}, true, false, TxCause::tune},
        {KeyingAsked::paddle, {2}, true, false, TxCause::paddle},
        {KeyingAsked::paddle, {0}, false, true, TxCause::paddle},
        {KeyingAsked::peer_item, {0x18, 0x01}, true, false, TxCause::ptt},
        {KeyingAsked::message_item, {0x18, 0x00}, false, true, TxCause::ptt},
        {KeyingAsked::peer_item, {0x19, 0x03}, true, false, TxCause::key},
        {KeyingAsked::peer_item, {0x19, 0x00}, false, false, TxCause::text},
        {KeyingAsked::typed_key, {'Q'}, true, false, TxCause::text},
        {KeyingAsked::message_item, {0x1A, 0x05}, false, false, TxCause::text},  // a wait keys nothing
        {KeyingAsked::message_to_peer, {'Q'}, false, false, TxCause::text},      // the peer's keyer keys it
    };
    for (const Case& c : cases) {
        const TxAsk ask = tx_ask_of(c.what, c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(ask.starts, c.starts) << static_cast<int>(c.what) << " " << c.bytes.size();
        EXPECT_EQ(ask.ends, c.ends) << static_cast<int>(c.what);
        if (c.starts || c.ends) EXPECT_EQ(ask.cause, c.cause) << static_cast<int>(c.what);
    }
}

// The packet as the extensions' description gives it, and what a receiver refuses.
TEST(TxTimeoutPacket, BytesAsDescribed) {
    std::uint8_t payload[peer_payload_size];
    tx_timeout_payload({TxTimeoutCause::tune, 180}, payload);
    const std::string wire = wire_packet(PEER_EXTENSION, extension_tx_timeout, payload);
    const std::uint8_t expected[peer_packet_size] = {0xA5, 0x24, 0x10, 0x00, 0x01, 0xB4};
    EXPECT_EQ(wire, std::string(reinterpret_cast<const char*>(expected), peer_packet_size));
    for (const std::uint8_t cause : {0, 5, 255}) {
        std::string bad = wire;
        bad[peer_payload_offset] = static_cast<char>(cause);
        TxTimeout read;
        EXPECT_FALSE(tx_timeout_read(reinterpret_cast<const std::uint8_t*>(bad.data()), &read)) << int(cause);
    }
}

TEST(TxLimit, PastTheLimitMeansLongerThanIt) {
    struct Case {
        std::uint64_t start, now;
        unsigned limit;
        bool past;
    };
    const Case cases[] = {
        {1000, 6000, 5, false}, {1000, 6001, 5, true}, {1000, 1000 + 3600000, 3600, false},
        {1000, 1001 + 3600000, 3600, true}, {0, 1u << 30, 0, false}, {5000, 4000, 5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tx_past_limit(c.start, c.now, c.limit), c.past) << c.now;
}

}  // namespace
