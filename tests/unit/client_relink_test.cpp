// lonvar.exe as Client connects again by itself while its Open stands: 1 s, 2 s, 4 s ...
// after each loss or failed connect, one pane line per try, back to 1 s once linked; the
// mode and role of the Open hold; Close ends it.
#include "peer_fixture.h"

#include "station/link/client_relink.h"
#include "station/console_start.h"

namespace {

class ClientRelinkTest : public PeerStation {
protected:
    void SetUp() override {
        PeerStation::SetUp();
        fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
        std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
        settings.net_flags |= net_local_keyer_off;
        set_station(net_mode_client, net_role_control_point);
        station.client_relink.offered = true;
        ASSERT_EQ(station_open(), 1);
    }

    // Time passes in the front end's relink ticks; returns the connects made meanwhile.
    int connects_over(std::uint64_t ms) {
        int made = 0;
        for (std::uint64_t t = 0; t < ms; t += 250) {
            fake_window.now_ms += 250;
            const std::size_t before = fake_net.record().size();
            client_relink_tick();
            for (std::size_t i = before; i < fake_net.record().size(); ++i)
                made += fake_net.record()[i].rfind("connect ", 0) == 0;
        }
        return made;
    }

    // The connect under way fails (as a refused connection does).
    void refused() {
        on_socket_event(net_event_connect, net_error_other);
        client_relink_tick();
    }
};

TEST_F(ClientRelinkTest, TriesAgainAfterGrowingPausesWithALineEachAndShortAgainOnceLinked) {
    refused();
    EXPECT_NE(typing_pane().find("\r\nLink down: connecting again in 1 s (try 1)"), std::string::npos);
    EXPECT_EQ(connects_over(750), 0);
    EXPECT_EQ(connects_over(250), 1);
    refused();
    EXPECT_EQ(connects_over(1750), 0);
    EXPECT_EQ(connects_over(250), 1);
    refused();
    EXPECT_NE(typing_pane().find("in 4 s (try 3)"), std::string::npos);
    EXPECT_EQ(connects_over(4000), 1);
    // A try logs one line, not the whole connect log again.
    EXPECT_EQ(typing_pane().find("Try connecting to Server", typing_pane().find("(try 1)")), std::string::npos);

    on_socket_event(net_event_connect);
    client_relink_tick();
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to server.");
    fake_net.peer_closed[listener] = true;  // the Server went away
    on_socket_event(net_event_close);
    client_relink_tick();
    EXPECT_NE(typing_pane().rfind("in 1 s (try 4)"), std::string::npos);
    EXPECT_EQ(connects_over(1000), 1);
}

TEST_F(ClientRelinkTest, TheOpenedModeHoldsAndCloseEndsIt) {
    refused();
    set_station(net_mode_server, net_role_remote_side);  // Setup's Done meanwhile: for the next Open
    EXPECT_EQ(connects_over(1000), 1);
    EXPECT_EQ(net_mode(peer_link_flags()), net_mode_client);
    refused();
    station_close();
    EXPECT_EQ(connects_over(60000), 0);
    EXPECT_FALSE(client_relink_planned());
}

// A front end that does not offer it (lonvar-remote has its own loop) never tries.
TEST_F(ClientRelinkTest, OnlyWhereTheFrontEndOffersIt) {
    station_close();
    station.client_relink.offered = false;
    ASSERT_EQ(station_open(), 1);
    refused();
    EXPECT_EQ(connects_over(10000), 0);
}

}  // namespace
