// A RemoteSide lets go of the key when its link closes or falls silent.
#include "peer_fixture.h"

#include "resources/resource_ids.h"

namespace {

// The station's one release: message stopped, tune, pause, paddle, clear and PTT off.
const Requests released = {"release"};

class RemoteSafety : public PeerStation {
protected:
    void ticks(int n) {
        for (int i = 0; i < n; ++i) peer_keepalive_tick();
    }
};

TEST_F(RemoteSafety, FiveSilentTicksReleaseTheKeyOnce) {
    linked(net_mode_client, net_role_remote_side);
    arrive(wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(relay_keyer_taken(), Requests{"tune 1"});
    playing_message = 2;

    ticks(4);
    EXPECT_TRUE(relay_keyer_taken().empty());
    ticks(1);
    EXPECT_EQ(relay_keyer_taken(), released);
    EXPECT_EQ(typing_pane(), "\r\nLink silent: key released");
    EXPECT_EQ(console.peer_connected, 1u);  // a silent link stays open

    ticks(10);
    EXPECT_TRUE(relay_keyer_taken().empty());

    // A packet resumes normal work, and a later silence is caught again.
    arrive(wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(relay_keyer_taken(), Requests{"tune 1"});
    ticks(5);
    EXPECT_EQ(relay_keyer_taken(), released);
}

TEST_F(RemoteSafety, AnyPacketRestartsTheCount) {
    linked(net_mode_server, net_role_remote_side);
    for (int round = 0; round < 5; ++round) {
        ticks(4);
        arrive(wire_packet(PEER_PING, static_cast<std::uint8_t>(round)));
    }
    ticks(4);
    EXPECT_TRUE(relay_keyer_taken().empty());
    EXPECT_EQ(typing_pane(), "");
}

TEST_F(RemoteSafety, OnlyAConnectedRemoteSideWatches) {
    for (std::uint32_t role : {net_role_control_point, net_role_converse}) {
        linked(net_mode_server, role);
        ticks(20);
    }
    linked(net_mode_server, net_role_remote_side);
    console.peer_connected = 0;
    ticks(20);
    EXPECT_TRUE(relay_keyer_taken().empty());
    EXPECT_EQ(typing_pane(), "");

    // Ticks counted while unlinked do not carry over into a new connection.
    console.peer_connected = 1;
    ticks(4);
    EXPECT_TRUE(relay_keyer_taken().empty());
}

TEST_F(RemoteSafety, AClosedLinkReleasesAtOnce) {
    for (std::uint32_t mode : {net_mode_server, net_mode_client}) {
        fake_window.reset();
        linked(mode, net_role_remote_side);
        fake_net.peer_closed[connection()] = true;
        on_socket_event(net_event_close);
        EXPECT_EQ(relay_keyer_taken(), released) << mode;
        EXPECT_EQ(typing_pane(), "\r\nLink lost: key released");
    }
    fake_window.reset();
    linked(net_mode_server, net_role_control_point);
    fake_net.peer_closed[client] = true;
    on_socket_event(net_event_close);
    EXPECT_TRUE(relay_keyer_taken().empty());
    EXPECT_EQ(typing_pane(), "");
}

}  // namespace
