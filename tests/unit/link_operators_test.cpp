// Who is linked, and what a listening operator's packets do at the RemoteSide: which are
// dropped and counted (keying), which only dropped (the keyer's setup), which pass; and a
// new list of operators taken while one of them is linked.
#include "station_fixture.h"

#include "fakes/fake_operator_events.h"
#include "peer/link_extension.h"
#include "peer/peer_auth.h"
#include "station/link/link_operator.h"

#include <cstring>

namespace {

// Every byte of the key is the same fill value, so equal fills give equal keys and different fills
// give different ones. That lets a test hand DL1ABC key_of(1) first and key_of(3) later as a
// changed key.
LinkKey key_of(std::uint8_t fill) {
    LinkKey key{};
    std::memset(key.bytes, fill, 32);
    key.size = 32;
    return key;
}

// Each test starts as a linked RemoteSide server on which no operator has proved a key yet. The
// recorded events outlive a single test, so they are cleared here before the link is made.
class LinkOperatorsTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        fake_operator_events.clear();
        linked(net_mode_server, net_role_remote_side);
    }

    // Serves both for the first list and for one that replaces it while an operator is linked,
    // since both go through the same call.
    void put(std::vector<OperatorEntry> entries) {
        OperatorList list;
        list.entries = std::move(entries);
        link_operators_put(list);
    }

    // The peer proved `key` on this connection.
    bool proved(const LinkKey& key) {
        // The key is written straight into the link's state, so no handshake runs. The result
        // tells whether an operator in the present list holds that key.
        peer_link.auth.key = key;
        return link_operator_proved();
    }

    // One buffer shared by all calls of of(): a returned pointer shows the newest packet only, so
    // each packet must be used before the next is built.
    static std::uint8_t packet[peer_packet_size];
    static const std::uint8_t* of(std::uint8_t code, std::uint8_t value = 0) {
        std::memset(packet, 0, sizeof packet);
        packet[0] = peer_magic;
        packet[1] = code;
        packet[2] = value;
        return packet;
    }
};

std::uint8_t LinkOperatorsTest::packet[peer_packet_size];

}  // namespace

TEST_F(LinkOperatorsTest, AListeningOperatorsKeyingIsDroppedAndCountedTheKeyersSetupDroppedTheRestPasses) {
    // key_of(2) belongs to guest, whose entry has no right to key, so the link proved next is a
    // listener's.
    put({{"DL1ABC", key_of(1), true, 1}, {"guest", key_of(2), false, 2}});
    ASSERT_TRUE(proved(key_of(2)));
    EXPECT_STREQ(link_operator_name(), "guest");
    EXPECT_FALSE(link_operator_may_key());
    EXPECT_EQ(fake_operator_events, std::vector<std::string>{"operator guest linked (may only listen)"});
    // A counted packet is also a dropped one, but not the reverse: the keyer's setup is dropped
    // without raising the count.
    struct Case {
        const char* name;
        std::uint8_t code, value;
        bool dropped, counted;
    };
    const Case cases[] = {
        {"typed text", PEER_TYPED_CHAR, 'E', true, true},
        {"a letter keyed on the paddles, a message's letter", PEER_KEY_CHAR, 'T', true, true},
        {"Tune", PEER_TUNE, 1, true, true},
        {"a paddle contact", PEER_PADDLE, 2, true, true},
        {"a paddle stamp", PEER_EXTENSION, extension_paddle_stamp, true, true},
        {"Backspace", PEER_BACKSPACE, 0, true, true},
        {"Pause", PEER_PAUSE, 1, true, false},
        {"Clear", PEER_CLEAR, 0, true, false},
        {"the speed", PEER_SPEED, 30, true, false},
        {"the settings block", PEER_LOAD_DEFAULTS, 0, true, false},
        {"a ping", PEER_PING, 7, false, false},
        {"the hello", PEER_HELLO, 0, false, false},
        {"the announce", PEER_EXTENSION, extension_announce, false, false},
        {"a beat", PEER_EXTENSION, extension_beat, false, false},
    };
    // The running total expected so far. Comparing it after every packet shows that an uncounted
    // one leaves the station's count alone, not just that the sum comes out right.
    std::uint32_t counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link_operator_drops(of(c.code, c.value)), c.dropped);
        counted += c.counted ? 1 : 0;
        EXPECT_EQ(station.operators.dropped, counted);
    }
    // Told at once for the first, then with the count at the next tick.
    link_operator_tick();
    // Six are the rows marked counted: typed text, the keyed letter, Tune, the paddle contact, the
    // paddle stamp and Backspace.
    EXPECT_EQ(fake_operator_events.back(), "operator guest may only listen: 6 keying packets dropped");

    // The operator who keys, on the next connection, keys.
    link_operator_unlinked();
    EXPECT_STREQ(link_operator_name(), "-");
    ASSERT_TRUE(proved(key_of(1)));
    EXPECT_TRUE(link_operator_may_key());
    EXPECT_FALSE(link_operator_drops(of(PEER_TUNE, 1)));
    // A key no operator holds (any more) links nobody.
    link_operator_unlinked();
    EXPECT_FALSE(proved(key_of(9)));
}

TEST_F(LinkOperatorsTest, ANewListClosesARemovedOperatorsLinkAndAChangedRightHoldsAtOnce) {
    put({{"DL1ABC", key_of(1), true, 1}});
    ASSERT_TRUE(proved(key_of(1)));
    fake_operator_events.clear();
    struct Step {
        const char* name;
        std::vector<OperatorEntry> list;
        const char* said;  // nullptr: nothing
        bool may_key;
        bool still_linked;
    };
    // The steps build on each other over one link, so their order matters: the new key closes the
    // link and has to come last. The first step also moves DL1ABC from the first place in the list
    // to the second, and the link must stay with that operator and not pass to guest, who now
    // stands first. In the last step nobody is linked any more, and the right to key then reads as
    // true.
    const std::vector<Step> steps = {
        {"another operator added", {{"guest", key_of(2), false, 1}, {"DL1ABC", key_of(1), true, 2}}, nullptr, true,
         true},
        {"made a listener", {{"DL1ABC", key_of(1), false, 1}}, "operator DL1ABC may only listen from now on", false,
         true},
        {"may key again", {{"DL1ABC", key_of(1), true, 1}}, "operator DL1ABC may key from now on", true, true},
        {"given a new key", {{"DL1ABC", key_of(3), true, 1}}, "operator DL1ABC has a new key: link closed", true,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        fake_operator_events.clear();
        put(step.list);
        if (step.said) EXPECT_EQ(fake_operator_events, std::vector<std::string>{step.said});
        else EXPECT_TRUE(fake_operator_events.empty());
        EXPECT_EQ(link_operator_may_key(), step.may_key);
        // The linked operator is held as an index, and a negative value means that nobody is
        // linked.
        EXPECT_EQ(station.operators.linked >= 0, step.still_linked);
    }
    // Removed: said, and the connection ends.
    linked(net_mode_server, net_role_remote_side);
    ASSERT_TRUE(proved(key_of(3)));
    fake_operator_events.clear();
    put({});
    EXPECT_EQ(fake_operator_events, std::vector<std::string>{"operator DL1ABC removed: link closed"});
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_STREQ(link_operator_name(), "-");
    EXPECT_TRUE(peer_link.operators_in_force);  // none: nobody links, not an open link
    EXPECT_TRUE(peer_auth_keyed());
}
