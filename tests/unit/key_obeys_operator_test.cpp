// The key obeys the operator between releases too: what a stopped message, a Clear, a
// backspace, a lost keyer port, a reattached keyer or a stranger at the port leaves
// keyed, or keys, at the station.
#include "peer_fixture.h"

#include "keyer/keyer_events.h"
#include "peer/link_extension.h"
#include "peer/paddle_stamp.h"
#include "station/console.h"
#include "station/link/link_pace.h"
#include "station/console_start.h"
#include "station/link/timed_paddle.h"

#include <algorithm>
#include <functional>

namespace {

std::string announce_of(std::uint32_t flags) {
    std::uint8_t payload[peer_payload_size] = {1, static_cast<std::uint8_t>(flags)};
    return wire_packet(PEER_EXTENSION, extension_announce, payload);
}
std::string announce_quick_release() { return announce_of(extension_quick_release); }

std::string stamped(std::uint8_t contacts, std::uint64_t stamp_us) {
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, stamp_us}, payload);
    return wire_packet(PEER_EXTENSION, extension_paddle_stamp, payload);
}

bool has(const Requests& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

class KeyObeys : public PeerStation {
public:
    void receive(const std::string& bytes) { arrive(bytes); }
};

// A PTT that the peer's buffered PTT-on switched on is keyed: with quick release agreed,
// a silent link lets go of it after the keyed limit, not the idle one.
TEST_F(KeyObeys, APttABufferedCommandSwitchedOnIsKeyedForTheQuickRelease) {
    linked(net_mode_server, net_role_remote_side);
    link_pace_starts();
    arrive(announce_quick_release());
    arrive(wire_packet(PEER_KEY_CHAR, 0x18) + wire_packet(PEER_KEY_CHAR, 0x01));
    keyer_words();  // on the keyer's line: PTT on, and nothing else queued
    ASSERT_EQ(keyer_link.ring.count, 0);
    EXPECT_EQ(link_silence_limit_ms(), silence_limit_keyed_ms);
    arrive(wire_packet(PEER_KEY_CHAR, 0x18) + wire_packet(PEER_KEY_CHAR, 0x00));
    keyer_words();
    EXPECT_EQ(link_silence_limit_ms(), silence_limit_ms) << "its PTT-off has come";
}

// Clear lets go of the contact the peer holds closed, at the station that obeys it: the
// RemoteSide a PEER_CLEAR reaches, and a linked Converse station whose operator clears.
TEST_F(KeyObeys, ClearLetsGoOfThePeersPaddleContact) {
    const struct {
        const char* what;
        std::uint32_t role;
        std::function<void(KeyObeys&)> clear;
    } cases[] = {
        {"PEER_CLEAR at a RemoteSide", net_role_remote_side, [](KeyObeys& t) { t.receive(wire_packet(PEER_CLEAR, 0)); }},
        {"Clear at a Converse station", net_role_converse, [](KeyObeys&) { console_clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        linked(net_mode_server, c.role);
        arrive(wire_packet(PEER_PADDLE, 2));
        ASSERT_EQ(keyer_words(), Requests{"paddle 2"});
        c.clear(*this);
        const Requests words = keyer_words();
        EXPECT_TRUE(has(words, "clear"));
        EXPECT_TRUE(has(words, "paddle 0")) << "the contact keys on until a release";
        TearDown();
    }
}

// Stamped contacts waiting in the playout are dropped by PEER_CLEAR: none plays after it.
TEST_F(KeyObeys, PeerClearDropsThePlayoutsWaitingChanges) {
    station.timed_paddle.playout_offered = true;
    fake_window.now_ms = 5000;
    linked(net_mode_server, net_role_remote_side);
    arrive(announce_of(extension_quick_release | extension_timed_paddle));
    arrive(stamped(2, 900000000) + stamped(0, 900030000));
    std::uint64_t due = 0;
    ASSERT_TRUE(timed_paddle_next_due(&due));
    arrive(wire_packet(PEER_CLEAR, 0));
    keyer_words();
    EXPECT_FALSE(timed_paddle_next_due(&due));
    fake_window.now_ms += 1000;
    timed_paddle_play();
    EXPECT_EQ(keyer_words(), Requests{}) << "nothing plays after the Clear";
    station.timed_paddle.playout_offered = false;
}

// A ControlPoint whose paddles go out of reach with a contact closed (its keyer port
// fails, or the operator closes the station) lets go of it at the peer at once.
TEST_F(KeyObeys, AControlPointLetsGoOfARelayedContactWhenItsKeyerGoes) {
    const struct {
        const char* what;
        std::function<void()> goes;
    } cases[] = {
        {"the port fails", [] { keyer_report_port(false); }},
        {"Close", [] { station_close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        linked(net_mode_client, net_role_control_point);
        route_keyer_event(keyer_event_paddle, 0x02);
        ASSERT_EQ(sent(), (Packets{{PEER_PADDLE, 2}}));
        c.goes();
        EXPECT_EQ(sent(), (Packets{{PEER_PADDLE, 2}, {PEER_PADDLE, 0}}));
        EXPECT_EQ(fake_window.text(Shown::remote_paddle), "  ");
        TearDown();
    }
}

}  // namespace
