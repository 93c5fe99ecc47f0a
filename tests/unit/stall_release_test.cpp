// A stall is not the end of the link: between two Lonvar stations a RemoteSide that let go
// of the key on a silent link keeps the connection, keys nothing its ControlPoint sent
// before hearing of the release, and keys again from the ControlPoint's answer on; the
// ControlPoint lets go of what it shows and counts what went unkeyed; a ControlPoint reads
// a silent link in its status and ends it at the long limit.
#include "peer_fixture.h"

#include "peer/stall_release.h"
#include "station/link/link_pace.h"
#include "station/view.h"

namespace {

std::string announce(std::uint32_t flags) {
    std::uint8_t payload[peer_payload_size];
    extension_announce_payload({extension_version, flags}, payload);
    return wire_packet(PEER_EXTENSION, extension_announce, payload);
}

const std::uint32_t this_version = extension_quick_release | extension_stall_release_flag;

class StallLink : public PeerStation {
protected:
    void remote_side(std::uint32_t peer_flags = this_version) {
        linked(net_mode_server, net_role_remote_side);
        link_pace_starts();
        arrive(announce(peer_flags));
        keyer_words();
    }

    std::string heard(std::uint8_t number) {
        std::uint8_t payload[peer_payload_size];
        release_heard_payload(number, payload);
        return wire_packet(PEER_EXTENSION, extension_release_heard, payload);
    }
};

TEST_F(StallLink, TheRemoteLetsGoKeepsTheLinkAndKeysNothingStaleUntilHeard) {
    remote_side();
    arrive(wire_packet(PEER_TYPED_CHAR, 'E') + wire_packet(PEER_TUNE, 1));
    keyer_words();
    pass(silence_limit_keyed_ms);
    EXPECT_EQ(keyer_words(), Requests{"release"});
    EXPECT_EQ(station.peer_connected, 1u);  // a stall is not the end of the link
    const auto told = sent_kind(extension_stall_release);
    ASSERT_EQ(told.size(), 1u);
    const StallRelease release = stall_release_read(reinterpret_cast<const std::uint8_t*>(told[0].data()));
    EXPECT_EQ(release.number, 1);
    EXPECT_TRUE(release.keying);
    EXPECT_EQ(release.chars_received, 1u);

    // The stalled burst: none of it keyed, the keep-alive still answered.
    std::uint8_t stamp[peer_payload_size] = {2};
    arrive(wire_packet(PEER_TUNE, 1) + wire_packet(PEER_TYPED_CHAR, 'T') + wire_packet(PEER_KEY_CHAR, 'X') +
           wire_packet(PEER_PADDLE, 2) + wire_packet(PEER_PAUSE, 1) + wire_packet(PEER_BACKSPACE, 0) +
           wire_packet(PEER_EXTENSION, extension_paddle_stamp, stamp) + wire_packet(PEER_PING, 4));
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(sent().back(), (std::pair<int, int>{PEER_PONG, 4}));

    // An answer to another release changes nothing; the right one ends the hold.
    arrive(heard(7) + wire_packet(PEER_TUNE, 1));
    EXPECT_TRUE(keyer_words().empty());
    arrive(heard(1) + wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});
    EXPECT_NE(typing_pane().find("\r\nLink back: keying again (2 characters held back)"), std::string::npos);

    // Silent to the long limit: the link ends as before.
    pass(silence_limit_ms);
    EXPECT_EQ(station.peer_connected, 0u);
}

TEST_F(StallLink, AnIdleStallHoldsBackWhatComesLate) {
    remote_side();
    pass(stall_limit_idle_ms - link_pace_ms);
    EXPECT_TRUE(sent_kind(extension_stall_release).empty());
    pass(link_pace_ms);
    ASSERT_EQ(sent_kind(extension_stall_release).size(), 1u);
    EXPECT_EQ(typing_pane().rfind("\r\nLink silent: what comes late is not keyed"), typing_pane().size() - 43);
    keyer_words();
    arrive(wire_packet(PEER_TUNE, 1) + wire_packet(PEER_PADDLE, 1));
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(station.peer_connected, 1u);
    // A second stall before the answer: a second release, and only its answer counts.
    pass(stall_limit_idle_ms);
    ASSERT_EQ(sent_kind(extension_stall_release).size(), 2u);
    keyer_words();
    arrive(heard(1) + wire_packet(PEER_TUNE, 1));
    EXPECT_TRUE(keyer_words().empty());
    arrive(heard(2) + wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});
}

// A Lonvar of the last version (quick release only) cannot be told: its link ends with
// the release, as it always did.
TEST_F(StallLink, WithoutTheStallReleaseTheLinkEndsWithTheRelease) {
    remote_side(extension_quick_release);
    arrive(wire_packet(PEER_TUNE, 1));
    keyer_words();
    pass(silence_limit_keyed_ms);
    EXPECT_EQ(keyer_words(), Requests{"release"});
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_TRUE(sent_kind(extension_stall_release).empty());
}

TEST_F(StallLink, TheControlPointLetsGoCountsWhatWentUnkeyedAndAnswers) {
    linked(net_mode_client, net_role_control_point);
    link_pace_starts();
    arrive(announce(this_version));
    for (const char c : std::string("CQ CQ")) peer_send(PEER_TYPED_CHAR, static_cast<std::uint8_t>(c), 0, nullptr);
    station.tune_on = 1;
    view_show(Shown::tune_button, "Off");
    view_show(Shown::remote_paddle, "L ");

    StallRelease release;
    release.number = 3;
    release.keying = true;
    release.chars_received = 2;  // the remote had two, and still queued one of them
    release.chars_queued = 1;
    std::uint8_t payload[peer_payload_size];
    stall_release_payload(release, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_stall_release, payload));

    EXPECT_EQ(typing_pane(), "\r\nLink stalled: the remote released the key; 4 characters not keyed");
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(fake_window.text(Shown::remote_paddle), "  ");
    const auto answers = sent_kind(extension_release_heard);
    ASSERT_EQ(answers.size(), 1u);
    const ReleaseHeard answer = release_heard_read(reinterpret_cast<const std::uint8_t*>(answers[0].data()));
    EXPECT_EQ(answer.number, 3);
    EXPECT_EQ(answer.chars_sent, 5u);
}

// Nothing was keyed, nothing lost: a stall the operator did not notice is not reported.
TEST_F(StallLink, AnIdleStallWithNothingLostIsAnsweredQuietly) {
    linked(net_mode_client, net_role_control_point);
    link_pace_starts();
    arrive(announce(this_version));
    std::uint8_t payload[peer_payload_size];
    stall_release_payload({1, false, 0, 0}, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_stall_release, payload));
    EXPECT_EQ(sent_kind(extension_release_heard).size(), 1u);
    EXPECT_EQ(typing_pane(), "");
}

TEST_F(StallLink, AControlPointReadsASilentLinkAndEndsItAtTheLongLimit) {
    linked(net_mode_client, net_role_control_point);
    view_show(Shown::link_status, "Connected to server.");
    link_pace_starts();
    arrive(announce(this_version));
    pass(silence_shown_ms - link_pace_ms);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to server.");
    pass(link_pace_ms);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Link silent");
    arrive(wire_packet(PEER_PONG, 0));
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to server.");
    pass(silence_limit_ms - link_pace_ms);
    EXPECT_EQ(station.peer_connected, 1u);
    pass(link_pace_ms);
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_NE(typing_pane().find("\r\nLink silent: connection closed"), std::string::npos);
}

// A peer that beats not (one of the packet table only) is watched as before: never.
TEST_F(StallLink, AControlPointWithAnOldPeerDoesNotWatch) {
    linked(net_mode_client, net_role_control_point);
    view_show(Shown::link_status, "Connected to server.");
    link_pace_starts();
    pass(3 * silence_limit_ms);
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to server.");
}

}  // namespace
