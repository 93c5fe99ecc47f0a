// A RemoteSide lets go of the key when its link closes or falls silent, and a silent link
// is closed so that the operator can come back.
#include "peer_fixture.h"


namespace {

// The station's one release: message stopped, tune, pause, paddle, clear and PTT off.
const Requests released = {"release"};

class RemoteSafety : public PeerStation {};

TEST_F(RemoteSafety, TenSilentSecondsReleaseTheKeyAndCloseTheLink) {
    linked(net_mode_server, net_role_remote_side);
    arrive(wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});

    pass(silence_limit_ms - link_pace_ms);
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(station.peer_connected, 1u);
    pass(link_pace_ms);
    EXPECT_EQ(keyer_words(), released);
    EXPECT_EQ(typing_pane(), "\r\nLink silent: key released\r\nLink silent: connection closed");
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_EQ(station.peer_pending, 1u);  // listening again at once
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connection Closed");

    pass(silence_limit_ms);
    EXPECT_TRUE(keyer_words().empty());  // released once
}

// A Client keeps its socket until Close, but the connection ends at once: the peer sees it.
TEST_F(RemoteSafety, ASilentClientShutsItsConnectionDown) {
    linked(net_mode_client, net_role_remote_side);
    pass(silence_limit_ms);
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_EQ(fake_net.record().back(), "shutdown 100");
    EXPECT_EQ(keyer_words(), released);
}

TEST_F(RemoteSafety, AnyPacketRestartsTheCount) {
    linked(net_mode_client, net_role_remote_side);
    for (int round = 0; round < 5; ++round) {
        pass(silence_limit_ms - link_pace_ms);
        arrive(wire_packet(PEER_PING, static_cast<std::uint8_t>(round)));
    }
    pass(silence_limit_ms - link_pace_ms);
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(typing_pane(), "");
    EXPECT_EQ(station.peer_connected, 1u);
}

// The 2000 ms keep-alive tick watches too: a front end without the fast tick loses nothing.
TEST_F(RemoteSafety, TheKeepAliveTickWatchesAsWell) {
    linked(net_mode_client, net_role_remote_side);
    for (int tick = 1; tick <= 5; ++tick) {
        fake_window.now_ms += 2000;
        link_keepalive_tick();
        EXPECT_EQ(station.peer_connected, tick < 5 ? 1u : 0u) << tick;
    }
    EXPECT_EQ(keyer_words(), released);
}

// A stalled peer's late burst arrives after the moment the key was due to be let go: the
// release comes first, and none of it is keyed.
TEST_F(RemoteSafety, WhatArrivesAfterTheLimitIsNotKeyed) {
    linked(net_mode_server, net_role_remote_side);
    fake_window.now_ms = silence_limit_ms;
    fake_net.arrive(client, wire_packet(PEER_TUNE, 1) + wire_packet(PEER_TYPED_CHAR, 'E'));
    on_socket_event(net_event_read);
    EXPECT_EQ(keyer_words(), released);
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_FALSE(fake_net.is_open(client));
}

// A peer that connects and never says a word holds the only slot for the limit, no longer.
TEST_F(RemoteSafety, AnIdlePeerIsClosedAfterTheLimit) {
    set_station(net_mode_server, net_role_remote_side);
    settings.net_flags |= net_address_override;
    std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
    fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
    ASSERT_EQ(link_open(), 1);
    fake_window.now_ms = 5000;
    fake_net.pending_accepts.push_back(client);
    on_socket_event(net_event_accept);
    ASSERT_EQ(station.peer_connected, 1u);
    pass(silence_limit_ms);
    EXPECT_EQ(station.peer_connected, 0u);
    fake_net.pending_accepts.push_back(8);
    on_socket_event(net_event_accept);
    EXPECT_EQ(peer_link.client_socket, 8);
}

TEST_F(RemoteSafety, OnlyAConnectedRemoteSideWatches) {
    for (std::uint32_t role : {net_role_control_point, net_role_converse}) {
        linked(net_mode_client, role);
        pass(3 * silence_limit_ms);
        EXPECT_EQ(station.peer_connected, 1u) << role;
    }
    linked(net_mode_server, net_role_remote_side);
    station.peer_connected = 0;
    pass(3 * silence_limit_ms);
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(typing_pane(), "");
}

TEST_F(RemoteSafety, AClosedLinkReleasesAtOnce) {
    for (std::uint32_t mode : {net_mode_server, net_mode_client}) {
        fake_window.reset();
        linked(mode, net_role_remote_side);
        fake_net.peer_closed[connection()] = true;
        on_socket_event(net_event_close);
        EXPECT_EQ(keyer_words(), released) << mode;
        EXPECT_EQ(typing_pane(), "\r\nLink lost: key released");
    }
    fake_window.reset();
    linked(net_mode_server, net_role_control_point);
    fake_net.peer_closed[client] = true;
    on_socket_event(net_event_close);
    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(typing_pane(), "");
}

}  // namespace
