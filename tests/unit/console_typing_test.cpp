// The typed-character path: what reaches the pane, the keyer and the peer, by link
// state and role.
#include "station/console.h"
#include "station/station_state.h"
#include "keyer/keyer.h"
#include "fakes/console_fixture.h"
#include "peer/packet.h"

namespace {

using Calls = std::vector<std::string>;

class ConsoleTyping : public ConsoleFixture {
protected:
    void type(const char* keys) {
        for (const char* k = keys; *k != 0; ++k) console_char(static_cast<std::uint8_t>(*k));
    }
};

TEST_F(ConsoleTyping, LocalKeysAreUpperCasedQueuedAndShown) {
    type("cq de");
    EXPECT_EQ(pane(), "CQ DE");
    EXPECT_EQ(recorder.take(), (Calls{"queue 67", "queue 81", "queue 32", "queue 68", "queue 69"}));
    EXPECT_EQ(fake_window.focus_requests, 0);  // typing never moves the focus
}

TEST_F(ConsoleTyping, OnlyLettersAreUpperCased) {
    const std::uint8_t codes[] = {'a', 'z', 'A', '1', '{', '`', 0x7F, 0xE1};
    for (std::uint8_t code : codes) console_char(code);
    EXPECT_EQ(recorder.queued(), (std::vector<std::uint8_t>{'A', 'Z', 'A', '1', '{', '`', 0x7F, 0xE1}));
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
        EXPECT_EQ(recorder.take(), (Calls{linked ? "peer 35 65" : "queue 65"}));
    }
}

TEST_F(ConsoleTyping, AKeyTheFullQueueRefusedIsNotShown) {
    recorder.keyer_answer = keyer_queue_full;
    type("ab");
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(recorder.take(), (Calls{"queue 65", "queue 66"}));
}

TEST_F(ConsoleTyping, EnterIsNeitherShownNorSent) {
    console_char(13);
    connect_as(net_role_control_point);
    console_char(13);
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(recorder.take(), Calls{});
}

TEST_F(ConsoleTyping, KeysAreLostWhileTheKeyerHolds) {
    station.keyer_status_byte = 0x01;
    type("ab");
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(recorder.take(), Calls{});

    station.keyer_status_byte = 0x1E;  // every other status bit lets keys through
    type("c");
    EXPECT_EQ(pane(), "C");
}

TEST_F(ConsoleTyping, WithoutAKeyerTypedKeysStillShow) {
    recorder.keyer_answer = -9;
    type("hi");
    EXPECT_EQ(pane(), "HI");
}

TEST_F(ConsoleTyping, BackspaceAsksTheKeyerAndRemovesTheLastCharacter) {
    type("ab");
    recorder.take();
    console_char(8);
    EXPECT_EQ(pane(), "A");
    console_char(8);
    console_char(8);  // an empty pane still asks the keyer
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(recorder.take(), (Calls{"backspace", "backspace", "backspace"}));

    station.keyer_status_byte = 0x01;  // hold does not refuse a backspace
    console_char(8);
    EXPECT_EQ(recorder.take(), Calls{"backspace"});
}

TEST_F(ConsoleTyping, ATypedKeyStopsThePlayingMessageAndQueuesAfterIt) {
    playing_message = 9;
    type("k");
    EXPECT_EQ(playing_message, 0);
    EXPECT_EQ(recorder.take(), Calls{"queue 75"});

    playing_message = 9;  // neither a backspace nor a refused key stops it
    console_char(8);
    console_char(13);
    station.keyer_status_byte = 0x01;
    type("x");
    EXPECT_EQ(playing_message, 9);
}

TEST_F(ConsoleTyping, ConnectedKeysGoToThePeerByRole) {
    struct Case {
        std::uint32_t role;
        Calls calls;
        const char* pane;
    };
    const Case cases[] = {
        {net_role_control_point, {"peer 35 67", "peer 35 81"}, "CQ"},
        {net_role_converse, {"peer 35 67", "peer 35 81"}, "CQ"},
        {net_role_remote_side, {}, ""},  // a RemoteSide does not type to the peer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        fake_window.reset();
        recorder.take();
        connect_as(c.role);
        playing_message = 9;
        type("cq");
        EXPECT_EQ(recorder.take(), c.calls);
        EXPECT_EQ(pane(), c.pane);
        EXPECT_EQ(playing_message, 9);  // only the local path stops a message
    }
}

TEST_F(ConsoleTyping, ConnectedKeysAreLostWhileThePeerIsBusyButNotForTheKeyerHold) {
    connect_as(net_role_control_point);
    station.peer_busy = 1;
    type("a");
    EXPECT_EQ(recorder.take(), Calls{});
    station.peer_busy = 0;
    station.keyer_status_byte = 0x01;  // the local keyer's hold is not the peer's
    type("a");
    EXPECT_EQ(recorder.take(), Calls{"peer 35 65"});
}

TEST_F(ConsoleTyping, ConnectedBackspaceGoesToThePeerInEveryRole) {
    for (std::uint32_t role : {net_role_control_point, net_role_converse, net_role_remote_side}) {
        SCOPED_TRACE(role);
        connect_as(role);
        station.peer_busy = 1;  // nothing is tested before a backspace
        fake_window.texts[IDC_TYPING_PANE] = "AB";
        console_char(8);
        EXPECT_EQ(pane(), "A");
        EXPECT_EQ(recorder.take(), Calls{"peer 43 0"});
    }
    fake_window.texts[IDC_TYPING_PANE] = "";
    console_char(8);
    EXPECT_EQ(recorder.take(), Calls{"peer 43 0"});
}

}  // namespace
