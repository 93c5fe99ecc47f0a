// Where keyer events, received packets and the keyer settings go, by link and role.
#include "peer_fixture.h"

#include "keyer/keyer_events.h"
#include "peer/peer_events.h"
#include "station/link/link_keyer.h"

#include <optional>

namespace {

// Not a role of the protocol: as() catches it and sets up a station without a link. The other
// three are passed on as they are.
constexpr std::uint32_t off = 0xFF;  // "not connected" in the tables below
constexpr std::uint32_t cp = net_role_control_point;
constexpr std::uint32_t rs = net_role_remote_side;
constexpr std::uint32_t cv = net_role_converse;

// Drives both directions of the relay: tests feed keyer events to route_keyer_event or peer
// packets to receive(), then compare what went to the peer, to the keyer and to the window.
class Relay : public PeerStation {
protected:
    // Unlinked, the station still has the Converse role set, so the off rows also show that a role
    // counts for nothing without a link. Every other role is linked as a server; a test that needs
    // a linked client calls linked() itself.
    void as(std::uint32_t role) {
        if (role == off) {
            set_station(net_mode_client, cv);
            return;
        }
        linked(net_mode_server, role);
    }
    // Hands a complete packet straight to the dispatcher, without a socket. The payload is needed
    // just for codes that carry a block, such as PEER_LOAD_DEFAULTS.
    void receive(std::uint8_t code, std::uint8_t value, const std::uint8_t* payload = nullptr) {
        const std::string bytes = wire_packet(code, value, payload);
        link_dispatch(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    std::string text(Shown what) { return fake_window.text(what); }
};

// ---- keyer status ----

struct StatusCase {
    std::uint32_t role;
    std::uint8_t status;
    Packets packets;
    const char* breakin;  // the break-in indicator ("" when untouched)
    const char* busy;     // the busy indicator
    // Whether the message marked as playing must be back at 0 after the event.
    bool stops_message;
};

class RelayStatus : public Relay, public ::testing::WithParamInterface<StatusCase> {};

// In every role the status byte is stored and the event counts as handled (1); the columns hold
// what differs by role.
TEST_P(RelayStatus, ShowsSendsAndStopsByRole) {
    const StatusCase& c = GetParam();
    as(c.role);
    // Any number but 0 stands for a message under way, so a stop can be told from no change.
    message_state.playing = 3;
    EXPECT_EQ(route_keyer_event(keyer_event_status, c.status), 1);
    EXPECT_EQ(station.keyer_status_byte, c.status);
    EXPECT_EQ(sent(), c.packets);
    EXPECT_EQ(text(Shown::break_in), c.breakin);
    EXPECT_EQ(text(Shown::busy), c.busy);
    EXPECT_EQ(message_state.playing, c.stops_message ? 0 : 3);
}

// Bit 0x04 shows Busy in every row, while 0x02 (break-in) stops the message only in the unlinked
// rows: 0x07 at the RemoteSide and 0x06 at the ControlPoint contain it and the message plays on.
// 0x12 is 0x10 (wait) with 0x02, hence "Wait". RemoteSide and Converse pass the byte to the peer;
// the ControlPoint keeps it.
INSTANTIATE_TEST_SUITE_P(
    Rows, RelayStatus,
    ::testing::Values(StatusCase{off, 0x02, {}, " ", " ", true},       // break-in, then the wait text decides
                      StatusCase{off, 0x12, {}, "Wait", " ", true},
                      StatusCase{off, 0x04, {}, " ", "Busy", false},
                      StatusCase{off, 0x08, {}, " ", " ", false},       // key down on a legacy keyer
                      StatusCase{rs, 0x07, {{PEER_STATUS, 7}}, "", "Busy", false},
                      StatusCase{cv, 0x01, {{PEER_STATUS, 1}}, "", " ", false},
                      StatusCase{cp, 0x06, {}, "", "Busy", false}));

// With an extended keyer, bit 0x08 marks a button report and the other bits name the buttons:
// 0x01, 0x02, 0x04 and 0x10 for 1 to 4. So 0x0C is button 3, and 0x0B holds buttons 1 and 2, of
// which 1 wins.
TEST_F(Relay, APushbuttonReportStartsItsMessageAndIsNoStatus) {
    keyer_link.extended = 1;
    for (std::uint32_t role : {off, cp}) {
        as(role);
        // A value that none of the reports equals, so storing a report as a status would show.
        station.keyer_status_byte = 0x04;
        const std::pair<std::uint8_t, std::pair<Shown, const char*>> presses[] = {
            {0xC9 & 0x3F, {Shown::message_button_1, "message 1"}}, {0x0A, {Shown::message_button_2, "message 2"}},
            {0x0C, {Shown::message_button_3, "message 3"}},        {0x18, {Shown::message_button_4, "message 4"}},
            {0x0B, {Shown::message_button_1, "message 1"}}};  // two buttons: the first one counts
        for (const auto& [report, expected] : presses) {
            fake_window.reset();
            // A press while a message plays starts nothing, so what the previous press started
            // must be forgotten first.
            message_state.playing = 0;
            route_keyer_event(keyer_event_status, report);
            EXPECT_EQ(text(expected.first), "X") << int(report);
            const std::vector<int> started = fake_sender_threads.take();
            ASSERT_EQ(started.size(), 1u) << int(report);
            // The low three bits of what the sender thread was started with are the message
            // number.
            EXPECT_EQ("message " + std::to_string(started[0] & 7), expected.second) << int(report);
            EXPECT_EQ(station.keyer_status_byte, 0x04) << "a button report is not a status";
            EXPECT_EQ(text(Shown::break_in), "");
        }
        route_keyer_event(keyer_event_status, 0x08);  // all released
        // Bit 0x08 without a button bit means that all are up, and each button gets its caption
        // back in place of the X.
        EXPECT_EQ(text(Shown::message_button_1) + text(Shown::message_button_2) + text(Shown::message_button_3) + text(Shown::message_button_4), "M1M2M3M4");
        EXPECT_TRUE(sent().empty());
    }
}

// The press is shown, but no sender thread starts and message 5 stays the one playing.
TEST_F(Relay, APushbuttonWhileAMessagePlaysOnlyMarksTheButton) {
    keyer_link.extended = 1;
    as(off);
    message_state.playing = 5;
    route_keyer_event(keyer_event_status, 0x0A);
    EXPECT_EQ(text(Shown::message_button_2), "X");
    EXPECT_TRUE(fake_sender_threads.take().empty());
    EXPECT_EQ(message_state.playing, 5);
}

// The peer would read button 1 as hold (its typing refused) and button 2 as break-in
// (its message stopped): a linked RemoteSide or Converse station keeps the report.
TEST_F(Relay, ALinkedRemoteSideOrConverseStationNeitherTakesNorRelaysAPushbuttonReport) {
    keyer_link.extended = 1;
    // 0x09 is button 1 and 0x0A button 2, the two reports that a peer would mistake for hold and
    // break-in.
    for (std::uint32_t role : {rs, cv}) {
        as(role);
        route_keyer_event(keyer_event_status, 0x09);
        route_keyer_event(keyer_event_status, 0x0A);
        EXPECT_TRUE(sent().empty()) << role;
        EXPECT_EQ(station.keyer_status_byte, 0);
        EXPECT_TRUE(keyer_words().empty());
        EXPECT_TRUE(fake_sender_threads.take().empty());
        EXPECT_EQ(message_state.playing, 0);
        fake_net.reset();
    }
    // A legacy keyer's bit 3 is key down, an ordinary status that is relayed.
    keyer_link.extended = 0;
    // The same 0x09 that was held back above now goes out: the extended flag alone decides how bit
    // 0x08 is read.
    as(rs);
    route_keyer_event(keyer_event_status, 0x09);
    EXPECT_EQ(sent(), (Packets{{PEER_STATUS, 9}}));
}

// ---- what the peer sends to be keyed ----

// Only characters and whole buffered commands reach the keyer's queue; an immediate
// command (00 to 17) or another control code from the peer would key the transmitter or
// change settings behind the request registers.
TEST_F(Relay, APeerQueuesOnlyCharactersAndWholeBufferedCommands) {
    // Both codes are tried with all 256 byte values, so a control code let through by mistake
    // cannot hide between samples.
    for (std::uint8_t code : {PEER_KEY_CHAR, PEER_TYPED_CHAR}) {
        as(rs);
        for (int byte = 0; byte < 256; ++byte) {
            receive(code, static_cast<std::uint8_t>(byte));
            Requests expected;
            // These five commands need one more byte. 0x1B and 0x1E are complete alone, and the
            // rest below 0x20, that is 0x00 to 0x17 and 0x1F, must leave the queue untouched.
            const bool takes_argument = byte == 0x18 || byte == 0x19 || byte == 0x1A || byte == 0x1C || byte == 0x1D;
            if (byte >= 0x20 || byte == 0x1B || byte == 0x1E) expected = {"queue " + std::to_string(byte)};
            if (takes_argument) {
                EXPECT_TRUE(keyer_words().empty()) << "the command waits for its argument: " << byte;
                // 0x03 sent alone would be dropped; as an argument it passes, so 0x18 followed by
                // it gives "queue 24 3" as one request.
                receive(code, 0x03);  // any byte is an argument
                expected = {"queue " + std::to_string(byte) + " 3"};
            }
            EXPECT_EQ(keyer_words(), expected) << "code " << int(code) << ", byte " << byte;
        }
    }
}

// The argument must come under the same packet code as the command. The typed A therefore goes
// ahead as 65, and 0x01 still completes 0x18 as "queue 24 1", instead of A being swallowed as the
// argument.
TEST_F(Relay, TypingBetweenAMessagesCommandAndItsArgumentStaysText) {
    as(rs);
    receive(PEER_KEY_CHAR, 0x18);
    receive(PEER_TYPED_CHAR, 'A');
    receive(PEER_KEY_CHAR, 0x01);
    EXPECT_EQ(keyer_words(), (Requests{"queue 65", "queue 24 1"}));

    // A clear, a new connection or a release forgets a command still waiting.
    receive(PEER_KEY_CHAR, 0x1C);
    receive(PEER_CLEAR, 0);
    EXPECT_EQ(keyer_words(), Requests{"clear"});
    // Were 0x1C still waiting, B would become its argument; it arrives as plain text, 66.
    receive(PEER_KEY_CHAR, 'B');
    EXPECT_EQ(keyer_words(), Requests{"queue 66"});
}

// Fills everything first, then drops bytes under both packet codes to show that they share one
// notice.
TEST_F(Relay, AFullBacklogIsToldOnceInTheTypingPane) {
    as(rs);
    // The keyer's queue and the backlog behind it full to the last byte.
    for (std::size_t i = 0; i < send_ring_size - 1 + send_backlog_size; ++i) receive(PEER_KEY_CHAR, 'E');
    // The keyer's ring takes one byte less than its size before the backlog starts to fill. The
    // last byte that fits is not yet a loss, so the log is still empty.
    ASSERT_EQ(keyer_link.backlog.count, send_backlog_size);
    EXPECT_EQ(text(Shown::log), "");
    receive(PEER_KEY_CHAR, 'A');
    receive(PEER_TYPED_CHAR, 'B');
    EXPECT_EQ(text(Shown::log), "\r\nKeyer backlog full: text from the peer dropped");
    // A clear arms the notice again, so the next dropped character adds the line a second time.
    receive(PEER_CLEAR, 0);
    receive(PEER_KEY_CHAR, 'A');
    EXPECT_EQ(text(Shown::log),
              "\r\nKeyer backlog full: text from the peer dropped\r\nKeyer backlog full: text from the peer dropped");
}

// ---- speed pot, echo and paddle ----

struct EventCase {
    std::uint32_t role;
    // Whether the station follows the speed pot; without it a turn of the pot has no effect.
    bool pot_lock;
    int kind;
    std::uint8_t value;
    Packets packets;
    // What the station's own keyer is asked to do, in the order of the requests.
    Requests requests;
    std::optional<Shown> shown_in;  // what shows something, none for nothing
    const char* shown;
};

class RelayEvent : public Relay, public ::testing::WithParamInterface<EventCase> {};

// Checks all three destinations for every event, so a row also fails when something goes where it
// should not.
TEST_P(RelayEvent, GoesWhereTheRoleSays) {
    const EventCase& c = GetParam();
    as(c.role);
    station.pot_lock = c.pot_lock;
    route_keyer_event(c.kind, c.value);
    EXPECT_EQ(sent(), c.packets);
    EXPECT_EQ(keyer_words(), c.requests);
    std::lock_guard guard(fake_window.lock);
    // An empty shown_in demands that nothing at all was shown. Otherwise exactly one place may
    // have changed, which is checked before its text.
    if (!c.shown_in) {
        EXPECT_TRUE(fake_window.texts.empty());
    } else {
        EXPECT_EQ(fake_window.texts.size(), 1u);
        EXPECT_EQ(fake_window.texts[*c.shown_in], c.shown);
    }
}

// With the lock on, an unlinked or Converse station sets its own keyer only, and a ControlPoint
// also sends the speed to its peer. A RemoteSide ignores its pot even when locked, as its speed
// comes from the peer.
INSTANTIATE_TEST_SUITE_P(
    SpeedPot, RelayEvent,
    ::testing::Values(EventCase{off, false, keyer_event_speed_pot, 30, {}, {}, std::nullopt, ""},
                      EventCase{off, true, keyer_event_speed_pot, 30, {}, {"speed 30"}, Shown::speed, "30"},
                      EventCase{cp, true, keyer_event_speed_pot, 31, {{PEER_SPEED, 31}}, {"speed 31"}, Shown::speed, "31"},
                      EventCase{rs, true, keyer_event_speed_pot, 32, {}, {}, std::nullopt, ""},
                      EventCase{cv, true, keyer_event_speed_pot, 33, {}, {"speed 33"}, Shown::speed, "33"}));

// A ControlPoint sends its echo as PEER_KEY_CHAR, for the other end to key, and shows nothing
// itself. A RemoteSide reports it back as PEER_ECHO_CHAR and shows it too; a Converse station
// outside a break-in just shows it.
INSTANTIATE_TEST_SUITE_P(
    Echo, RelayEvent,
    ::testing::Values(EventCase{off, false, keyer_event_echo, 'E', {}, {}, Shown::echo, "E"},
                      EventCase{cp, false, keyer_event_echo, 'E', {{PEER_KEY_CHAR, 'E'}}, {}, std::nullopt, ""},
                      EventCase{rs, false, keyer_event_echo, 'E', {{PEER_ECHO_CHAR, 'E'}}, {}, Shown::echo, "E"},
                      EventCase{cv, false, keyer_event_echo, 'E', {}, {}, Shown::echo, "E"}));

// Bit 2 is the left contact and bit 1 the right, so 3 reads "LR" and 0 gives two blanks, which
// wipe the last display. A release is sent like a press, or the peer would hold the contact.
// Converse shows both contacts but sends 3 as 1. The last row is an event kind that does nothing.
INSTANTIATE_TEST_SUITE_P(
    Paddle, RelayEvent,
    ::testing::Values(EventCase{off, false, keyer_event_paddle, 2, {}, {}, std::nullopt, ""},
                      EventCase{cp, false, keyer_event_paddle, 2, {{PEER_PADDLE, 2}}, {}, Shown::remote_paddle, "L "},
                      EventCase{rs, false, keyer_event_paddle, 1, {{PEER_PADDLE, 1}}, {}, Shown::remote_paddle, " R"},
                      EventCase{cv, false, keyer_event_paddle, 3, {{PEER_PADDLE, 1}}, {}, Shown::remote_paddle, "LR"},
                      EventCase{cp, false, keyer_event_paddle, 0, {{PEER_PADDLE, 0}}, {}, Shown::remote_paddle, "  "},
                      EventCase{cp, false, 5, 1, {}, {}, std::nullopt, ""}));

// Break-in decides where a Converse station's echo goes. After status 2 the T is paddle sending:
// it goes to the peer and into the log. After status 0 the S is merely shown as echo, with no
// packet.
TEST_F(Relay, AConverseStationSendsItsPaddleLettersToThePeer) {
    as(cv);
    route_keyer_event(keyer_event_status, 0x02);  // break-in: the operator uses the paddles
    route_keyer_event(keyer_event_echo, 'T');
    route_keyer_event(keyer_event_status, 0x00);
    route_keyer_event(keyer_event_echo, 'S');
    EXPECT_EQ(sent(), (Packets{{PEER_STATUS, 2}, {PEER_KEY_CHAR, 'T'}, {PEER_STATUS, 0}}));
    EXPECT_EQ(text(Shown::log), "T");
    EXPECT_EQ(text(Shown::echo), "S");
}

// With the flag set a contact is neither sent nor shown, and the event reports 0 instead of 1.
TEST_F(Relay, LetterPaddleKeepsContactsLocal) {
    as(cp);
    settings.net_flags |= net_letter_paddle;
    EXPECT_EQ(route_keyer_event(keyer_event_paddle, 3), 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(text(Shown::remote_paddle), "");
}

// ---- received packets ----

struct DispatchCase {
    std::uint32_t role;
    std::uint8_t code;
    std::uint8_t value;
    // Requests to this station's keyer that the packet must cause; empty where the role refuses
    // it.
    Requests requests;
    Packets packets;
    std::optional<Shown> shown_in;
    const char* shown;
};

class RelayDispatch : public Relay, public ::testing::WithParamInterface<DispatchCase> {};

// The packet goes through the real dispatcher, and its effects are compared with the row: keyer,
// answer to the peer and window.
TEST_P(RelayDispatch, ActsByCodeAndRole) {
    const DispatchCase& c = GetParam();
    as(c.role);
    receive(c.code, c.value);
    EXPECT_EQ(keyer_words(), c.requests);
    EXPECT_EQ(sent(), c.packets);
    std::lock_guard guard(fake_window.lock);
    if (!c.shown_in) {
        EXPECT_TRUE(fake_window.texts.empty());
    } else {
        EXPECT_EQ(fake_window.texts[*c.shown_in], c.shown);
    }
}

// The same code can end in different places: a typed B is queued at a RemoteSide, shown as echo at
// a Converse station and ignored at a ControlPoint. A ping is answered with its own value, 200 for
// 200. Speed 0 must neither reach the keyer nor be shown. A pong of 4 puts "+" in the heartbeat
// and 5 blanks it.
INSTANTIATE_TEST_SUITE_P(
    Codes, RelayDispatch,
    ::testing::Values(DispatchCase{cp, PEER_KEY_CHAR, 'A', {}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_KEY_CHAR, 'A', {"queue 65"}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_KEY_CHAR, 0x0B, {}, {}, std::nullopt, ""},
                      DispatchCase{cv, PEER_KEY_CHAR, 0x1E, {"queue 30"}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_TYPED_CHAR, 'B', {}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_TYPED_CHAR, 'B', {"queue 66"}, {}, std::nullopt, ""},
                      DispatchCase{cv, PEER_TYPED_CHAR, 'B', {}, {}, Shown::echo, "B"},
                      DispatchCase{rs, PEER_SPEED, 28, {"speed 28"}, {}, Shown::speed, "28"},
                      DispatchCase{rs, PEER_SPEED, 0, {}, {}, std::nullopt, ""},  // no speed at all
                      DispatchCase{cv, PEER_PING, 200, {}, {{PEER_PONG, 200}}, std::nullopt, ""},
                      DispatchCase{rs, PEER_CLEAR, 0, {"clear"}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_PAUSE, 1, {"pause 1"}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_TUNE, 1, {"tune 1"}, {}, std::nullopt, ""},
                      DispatchCase{rs, PEER_BACKSPACE, 0, {"backspace"}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_VERSION, 23, {}, {}, Shown::remote_version, "Remote ZT Ver:23"},
                      DispatchCase{cp, PEER_VERSION, 255, {}, {}, Shown::remote_version, "Remote ZT Ver:255"},
                      DispatchCase{rs, PEER_ECHO_CHAR, 'C', {}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_ECHO_CHAR, 'C', {}, {}, Shown::echo, "C"},
                      DispatchCase{rs, PEER_PADDLE, 2, {"paddle 2"}, {}, std::nullopt, ""},
                      DispatchCase{cv, PEER_PADDLE, 1, {"paddle 1"}, {}, std::nullopt, ""},
                      DispatchCase{cv, PEER_TUNE, 1, {"tune 1"}, {}, std::nullopt, ""},
                      // A ControlPoint's keyer takes no keying from its peer.
                      DispatchCase{cp, PEER_PADDLE, 2, {}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_TUNE, 1, {}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_TUNE, 0, {}, {}, std::nullopt, ""},
                      DispatchCase{cp, PEER_PONG, 4, {}, {}, Shown::heartbeat, "+"},
                      DispatchCase{cp, PEER_PONG, 5, {}, {}, Shown::heartbeat, " "}));

// A server answers with its keyer's version, 255 as long as no keyer is online and then 23. A
// client does not expect a hello, so it sends nothing and logs the mismatch.
TEST_F(Relay, HelloIsAnsweredByAServerAndReportedByAClient) {
    as(rs);
    receive(PEER_HELLO, 0);
    station.keyer_online = 1;
    keyer_link.version = 23;
    receive(PEER_HELLO, 0);
    EXPECT_EQ(sent(), (Packets{{PEER_VERSION, 255}, {PEER_VERSION, 23}}));

    fake_net.reset();
    linked(net_mode_client, cp);
    receive(PEER_HELLO, 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(text(Shown::log), "\r\nprocessIPpacket: client/server mismatch");
}

// The peer's 0x05 contains 0x04 (busy) but not 0x02, so message 2 plays on; 0x02 then clears busy
// and stops it. At a ControlPoint it is the peer's status that drives the break-in indicator,
// while its own keyer's leaves it alone.
TEST_F(Relay, ThePeersStatusSetsBusyAndABreakInStopsTheMessage) {
    as(cp);
    message_state.playing = 2;
    receive(PEER_STATUS, 0x05);
    EXPECT_EQ(station.peer_busy, 1u);
    EXPECT_EQ(text(Shown::busy), "Busy");
    EXPECT_EQ(message_state.playing, 2);
    receive(PEER_STATUS, 0x02);
    EXPECT_EQ(station.peer_busy, 0u);
    EXPECT_EQ(message_state.playing, 0);
    EXPECT_EQ(text(Shown::break_in), " ");
    receive(PEER_STATUS, 0x10);
    EXPECT_EQ(text(Shown::break_in), "Wait");
}

TEST_F(Relay, ReceivedDefaultsReplaceTheStoredOnesAndLoadTheKeyer) {
    as(rs);
    // The bytes lie in the order of KeyerDefaults, with the speed second: 25 here, 19 in the
    // hexadecimal request below.
    const std::uint8_t block[15] = {0x04, 25, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 9};
    receive(PEER_LOAD_DEFAULTS, 0, block);
    EXPECT_EQ(0, std::memcmp(&settings.keyer_defaults, block, 15));
    EXPECT_EQ(keyer_words(), Requests{"defaults 04 19 05 32 00 00 05 14 00 00 00 32 32 06 09"});
    // A later speed packet also updates the stored block, so the stored speed follows the peer and
    // does not stay at 25.
    receive(PEER_SPEED, 18);
    EXPECT_EQ(settings.keyer_defaults.speed_wpm, 18);
    EXPECT_EQ(station.pot_speed, 18);
}

// Only a ControlPoint loads its peer's keyer: a ControlPoint or Converse station that
// receives a block keeps its own settings, pins and all, in memory and in its keyer.
TEST_F(Relay, ReceivedDefaultsActOnlyAtARemoteSide) {
    // Pin byte 0x0F instead of 6, so that pins taken over from the peer would show.
    const std::uint8_t block[15] = {0x04, 25, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x0F, 9};
    for (std::uint32_t role : {cp, cv}) {
        as(role);
        // Copied after the role is set, so the comparison covers only what the packet does.
        const KeyerDefaults before = settings.keyer_defaults;
        receive(PEER_LOAD_DEFAULTS, 0, block);
        EXPECT_EQ(0, std::memcmp(&settings.keyer_defaults, &before, sizeof before)) << role;
        EXPECT_TRUE(keyer_words().empty()) << role;
        fake_net.reset();
    }
}

// What a peer keyed is let go when the link ends, in every role: a station whose role
// changed while linked still lets go of what the peer keyed under the old one.
TEST_F(Relay, WhatThePeerKeyedIsLetGoAtTheLinksEndWhateverTheRoleBecame) {
    struct Case {
        // The role while the peer keys, and the role the station has when the link ends.
        std::uint32_t role_then, role_at_end;
        std::uint8_t code, value;
        Requests at_end;
    };
    // What counts is whether something was keyed, not the role at the end: a tune accepted as
    // Converse is released by what is by then a ControlPoint, while tune off or a refused tune
    // leaves nothing to release. A station still Converse at the end releases even after a mere
    // ping, and restores its stored pins, 6.
    const Case cases[] = {
        {cv, cp, PEER_TUNE, 1, {"release"}},
        {cv, cp, PEER_PADDLE, 2, {"release"}},
        {rs, cp, PEER_KEY_CHAR, 'A', {"release"}},
        {cv, cp, PEER_TUNE, 0, {}},    // tune off keys nothing
        {cp, cp, PEER_TUNE, 1, {}},    // refused, so nothing to let go
        {cv, cv, PEER_PING, 1, {"release", "pins 6"}},  // Converse: the muted outputs come back
    };
    for (const Case& c : cases) {
        as(c.role_then);
        link_started();
        receive(c.code, c.value);
        // Takes away the requests made by the packet itself, so that those seen later come from
        // link_ended alone.
        keyer_words();
        // Changes the role without touching the link, as when the operator picks another one while
        // connected.
        set_station(net_mode_server, c.role_at_end);
        link_ended();
        EXPECT_EQ(keyer_words(), c.at_end) << int(c.code) << " " << c.role_then << "->" << c.role_at_end;
        fake_net.reset();
    }
}

// A block with speed 0 (a ControlPoint in pot lock) changes nothing of the speed, in the
// stored settings or in the keyer. Unattended (lonvar-remote), what the peer loads lasts
// for the link only: the stored block stays the operator's, and the keyer gets it back
// when the link ends.
TEST_F(Relay, APeersBlockAndSpeedLastForTheLinkOnlyWhereTheStationRunsUnattended) {
    const std::uint8_t block[15] = {0x04, 25, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 6, 9};
    std::uint8_t no_speed[15];
    std::memcpy(no_speed, block, 15);
    // The second byte is the speed; 0 there means that the peer gives none.
    no_speed[1] = 0;
    const std::string loaded = "defaults 04 19 05 32 00 00 05 14 00 00 00 32 32 06 09";
    // Only the speed differs from the full load: 10 is hexadecimal for the 16 already set, where
    // the block's own 25 would give 19.
    const std::string loaded_keeping_16 = "defaults 04 10 05 32 00 00 05 14 00 00 00 32 32 06 09";
    const std::string stored = "defaults 00 10 05 32 00 00 05 14 00 00 00 32 32 06 00";
    for (const bool unattended : {false, true}) {
        // The first pass overwrites the stored settings, so the second has to start from fresh
        // ones, with the keyer attached again.
        station_test_reset();
        attach_keyer();
        as(rs);
        station.peer_loads_last_for_link = unattended;
        // The operator's own block, which the unattended pass must still find unchanged after all
        // three packets.
        const KeyerDefaults before = settings.keyer_defaults;

        receive(PEER_LOAD_DEFAULTS, 0, no_speed);
        EXPECT_EQ(keyer_words(), Requests{loaded_keeping_16}) << unattended;
        EXPECT_EQ(settings.keyer_defaults.speed_wpm, 16) << unattended;
        receive(PEER_LOAD_DEFAULTS, 0, block);
        EXPECT_EQ(keyer_words(), Requests{loaded}) << unattended;
        receive(PEER_SPEED, 30);
        EXPECT_EQ(keyer_words(), Requests{"speed 30"}) << unattended;
        EXPECT_EQ(text(Shown::speed), "30");
        if (unattended) {
            EXPECT_EQ(0, std::memcmp(&settings.keyer_defaults, &before, sizeof before));
        } else {
            // The first byte shows that the block was taken over. The speed is checked apart,
            // because the speed packet has since replaced its 25 with 30.
            EXPECT_EQ(0, std::memcmp(&settings.keyer_defaults, block, 1));
            EXPECT_EQ(settings.keyer_defaults.speed_wpm, 30);
        }

        link_ended();
        // Unattended, the keyer gets the stored block back, and the window shows its speed 16
        // again. Attended, the peer's settings have become the station's own, so there is nothing
        // to send.
        EXPECT_EQ(keyer_words(), unattended ? Requests{stored} : Requests{}) << unattended;
        if (unattended) EXPECT_EQ(text(Shown::speed), "16");
    }
}

// ---- pushing the keyer settings ----

TEST_F(Relay, PushingDefaultsAdjustsACopyByRoleAndNeverTheStoredBlock) {
    // Has both bits that the remote's copy deals with: 0x40 for paddle echo, which must go, and
    // 0x04 for serial echo, which must be on.
    settings.keyer_defaults.mode_register = 0x4C;  // paddle echo, swap, serial echo
    settings.keyer_defaults.pin_config = 0x3F;
    // Only the low byte, 0x05, appears in the block for the remote.
    settings.remote_pin_config = 0x1205;
    KeyerDefaults before = settings.keyer_defaults;
    const std::string stored = "defaults 4C 10 05 32 00 00 05 14 00 00 00 32 32 3F 00";

    // Converse loads its keyer with pins 32 instead of 3F, that is with bits 0x0D cleared in the
    // copy, which mutes outputs while linked. The ControlPoint comes last, so that its packet is
    // still on the wire after the loop.
    const std::pair<std::uint32_t, Requests> local_loads[] = {
        {off, {stored}}, {rs, {stored}}, {cv, {"defaults 4C 10 05 32 00 00 05 14 00 00 00 32 32 32 00"}},
        {cp, {stored}}};
    for (const auto& [role, requests] : local_loads) {
        // Cleared at the start of a pass and not at its end, or the ControlPoint's packet would be
        // gone before it is examined.
        fake_net.reset();
        as(role);
        link_push_defaults();
        EXPECT_EQ(keyer_words(), requests) << role;
        EXPECT_EQ(0, std::memcmp(&settings.keyer_defaults, &before, sizeof before)) << role;
        if (role != cp) EXPECT_TRUE(fake_net.wire.empty()) << role;
    }
    // The ControlPoint's block for the remote: its pins, serial echo on, paddle echo off.
    const std::string wire = fake_net.sent(client);
    // Stops the test on a wrong length, so the comparison below cannot read past the end of the
    // packet.
    ASSERT_EQ(wire.size(), 20u);
    // Four bytes of header, the fifteen of the block and a closing zero. The mode 0x4C without
    // 0x40 is 0x0C, the speed is the stored 16, and the pin byte is the remote's 0x05 and not the
    // local 0x3F.
    const std::uint8_t expected[20] = {0xA5, 37, 0, 0, 0x0C, 16, 5, 50, 0, 0, 5, 20, 0, 0, 0, 50, 50, 0x05, 0, 0};
    EXPECT_EQ(0, std::memcmp(wire.data(), expected, 20));
}

}  // namespace
