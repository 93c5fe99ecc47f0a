// The typed-character path: what reaches the pane, the keyer's line and the peer, by
// link state and role.
#include "console_fixture.h"

#include "keyer/keyer.h"
#include "peer/packet.h"
#include "station/console.h"

namespace {

class ConsoleTyping : public ConsoleFixture {
protected:
    void type(const char* keys) {
        for (const char* k = keys; *k != 0; ++k) console_char(static_cast<std::uint8_t>(*k));
    }
};

TEST_F(ConsoleTyping, LocalKeysAreUpperCasedQueuedAndShown) {
    type("cq de");
    EXPECT_EQ(pane(), "CQ DE");
    EXPECT_EQ(keyer_words(), (Requests{"queue 67", "queue 81", "queue 32", "queue 68", "queue 69"}));
    EXPECT_EQ(fake_window.focus_requests, 0);  // typing never moves the focus
}

TEST_F(ConsoleTyping, OnlyLettersAreUpperCased) {
    const std::uint8_t codes[] = {'a', 'z', 'A', '1', '{', '`', 0x7F, 0xE1};
    for (std::uint8_t code : codes) console_char(code);
    EXPECT_EQ(queued_bytes(keyer_words()), (std::vector<std::uint8_t>{'A', 'Z', 'A', '1', '{', '`', 0x7F, 0xE1}));
    EXPECT_EQ(pane(), std::string("AZA1{`\x7F\xE1"));
}

// Ctrl+K would be key down to the keyer, Ctrl+B a speed, Ctrl+X a PTT command taking the
// next key as its argument: control keys other than Backspace and Enter go nowhere.
TEST_F(ConsoleTyping, ControlKeysAreIgnoredLocallyAndWhenLinked) {
    for (int linked = 0; linked < 2; ++linked) {
        if (linked) connect_as(net_role_control_point);
        for (int code = 0; code < 0x20; ++code)
            if (code != 8 && code != 13) console_char(static_cast<std::uint8_t>(code));
        console_char('a');
        EXPECT_EQ(pane(), linked ? "AA" : "A");
        EXPECT_EQ(keyer_words(), linked ? Requests{} : Requests{"queue 65"});
        EXPECT_EQ(sent(), linked ? (Packets{{PEER_TYPED_CHAR, 'A'}}) : Packets{});
    }
}

TEST_F(ConsoleTyping, AKeyTheFullQueueRefusedIsNotShown) {
    for (int i = 0; i < 63; ++i) keyer_queue_char('E');  // the SendRing holds 63 bytes at most
    fake_keyer.clear_writes();
    type("ab");
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(queued_bytes(keyer_words()), std::vector<std::uint8_t>(63, 'E'));
}

TEST_F(ConsoleTyping, EnterIsNeitherShownNorSent) {
    console_char(13);
    connect_as(net_role_control_point);
    console_char(13);
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(keyer_words(), Requests{});
    EXPECT_EQ(sent(), Packets{});
}

TEST_F(ConsoleTyping, KeysAreLostWhileTheKeyerHolds) {
    station.keyer_status_byte = 0x01;
    type("ab");
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(keyer_words(), Requests{});

    station.keyer_status_byte = 0x1E;  // every other status bit lets keys through
    type("c");
    EXPECT_EQ(pane(), "C");
    EXPECT_EQ(keyer_words(), Requests{"queue 67"});
}

TEST_F(ConsoleTyping, WithoutAKeyerTypedKeysStillShow) {
    keyer_detach();
    type("hi");
    EXPECT_EQ(pane(), "HI");
}

TEST_F(ConsoleTyping, BackspaceAsksTheKeyerAndRemovesTheLastCharacter) {
    type("ab");
    EXPECT_EQ(keyer_words(), (Requests{"queue 65", "queue 66"}));
    // Each backspace reaches the keyer, an empty pane's too (the keyer takes back its
    // own newest character).
    for (const char* pane_after : {"A", "", ""}) {
        console_char(8);
        EXPECT_EQ(pane(), pane_after);
        EXPECT_EQ(keyer_words(), Requests{"backspace"});
    }

    station.keyer_status_byte = 0x01;  // hold does not refuse a backspace
    console_char(8);
    EXPECT_EQ(keyer_words(), Requests{"backspace"});
}

TEST_F(ConsoleTyping, ATypedKeyStopsThePlayingMessageAndQueuesAfterIt) {
    message_state.playing = 9;
    type("k");
    EXPECT_EQ(message_state.playing, 0);
    EXPECT_EQ(keyer_words(), Requests{"queue 75"});

    message_state.playing = 9;  // neither a backspace nor a refused key stops it
    console_char(8);
    console_char(13);
    station.keyer_status_byte = 0x01;
    type("x");
    EXPECT_EQ(message_state.playing, 9);
}

TEST_F(ConsoleTyping, ConnectedKeysGoToThePeerByRole) {
    struct Case {
        std::uint32_t role;
        Packets packets;
        const char* pane;
    };
    const Case cases[] = {
        {net_role_control_point, {{PEER_TYPED_CHAR, 'C'}, {PEER_TYPED_CHAR, 'Q'}}, "CQ"},
        {net_role_converse, {{PEER_TYPED_CHAR, 'C'}, {PEER_TYPED_CHAR, 'Q'}}, "CQ"},
        {net_role_remote_side, {}, ""},  // a RemoteSide does not type to the peer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        fake_window.reset();
        fake_net.reset();
        connect_as(c.role);
        message_state.playing = 9;
        type("cq");
        EXPECT_EQ(sent(), c.packets);
        EXPECT_EQ(keyer_words(), Requests{});  // nothing goes to the local keyer
        EXPECT_EQ(pane(), c.pane);
        EXPECT_EQ(message_state.playing, 9);  // only the local path stops a message
    }
}

// The pane shows what went out: a key the link refused is lost.
TEST_F(ConsoleTyping, AConnectedKeyTheLinkRefusedIsNotShown) {
    connect_as(net_role_control_point);
    fake_net.send_takes = {-1};
    type("a");
    EXPECT_EQ(pane(), "");
}

TEST_F(ConsoleTyping, ConnectedKeysAreLostWhileThePeerIsBusyButNotForTheKeyerHold) {
    connect_as(net_role_control_point);
    station.peer_busy = 1;
    type("a");
    EXPECT_EQ(sent(), Packets{});
    station.peer_busy = 0;
    station.keyer_status_byte = 0x01;  // the local keyer's hold is not the peer's
    type("a");
    EXPECT_EQ(sent(), (Packets{{PEER_TYPED_CHAR, 'A'}}));
}

TEST_F(ConsoleTyping, ConnectedBackspaceGoesToThePeerInEveryRole) {
    for (std::uint32_t role : {net_role_control_point, net_role_converse, net_role_remote_side}) {
        SCOPED_TRACE(role);
        fake_net.reset();
        connect_as(role);
        station.peer_busy = 1;  // nothing is tested before a backspace
        fake_window.texts[Shown::log] = "AB";
        console_char(8);
        EXPECT_EQ(pane(), "A");
        EXPECT_EQ(sent(), (Packets{{PEER_BACKSPACE, 0}}));
        EXPECT_EQ(keyer_words(), Requests{});
    }
    fake_net.reset();
    connect_as(net_role_control_point);
    fake_window.texts[Shown::log] = "";
    console_char(8);
    EXPECT_EQ(sent(), (Packets{{PEER_BACKSPACE, 0}}));
}

}  // namespace
