// The link extensions between two Lonvar stations: the announce, what two offers agree
// on with peers old and new, the beats of quick release and the RemoteSide's short limit.
#include "peer_fixture.h"

#include "keyer/keyer_link.h"
#include "station/link/link_pace.h"

namespace {

std::string announce_of(std::uint8_t version, std::uint32_t flags, std::uint8_t magic = peer_magic,
                        std::uint8_t kind = extension_announce) {
    std::uint8_t payload[peer_payload_size] = {version, static_cast<std::uint8_t>(flags),
                                               static_cast<std::uint8_t>(flags >> 8),
                                               static_cast<std::uint8_t>(flags >> 16),
                                               static_cast<std::uint8_t>(flags >> 24)};
    std::string packet = wire_packet(PEER_EXTENSION, kind, payload);
    packet[0] = static_cast<char>(magic);
    return packet;
}

TEST(LinkExtension, TheAnnounceIsOnePacketOfCode36WithVersionAndFlags) {
    std::uint8_t payload[peer_payload_size];
    std::memset(payload, 0xEE, sizeof payload);
    extension_announce_payload({1, 0x04030201}, payload);
    std::uint8_t packet[peer_packet_size];
    peer_packet_build(packet, PEER_EXTENSION, extension_announce, 0, payload);
    const std::uint8_t expected[peer_packet_size] = {0xA5, 36, 1, 0, 1, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(0, std::memcmp(packet, expected, peer_packet_size));
    EXPECT_FALSE(peer_code_known(PEER_EXTENSION));  // a station of the packet table ignores it

    ExtensionOffer read{};
    ASSERT_TRUE(extension_announce_read(packet, &read));
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.flags, 0x04030201u);
}

// What the peer sends after its opening packets, and what this RemoteSide then does.
struct PeerKind {
    const char* name;
    std::string sends;             // after its opening packets
    std::uint32_t agreed;
};

class LinkExtensionPeers : public PeerStation, public ::testing::WithParamInterface<PeerKind> {
protected:
    // A RemoteSide Server accepts the peer, whose packets then arrive; its keyer keys tune.
    void accept_remote_side() {
        set_station(net_mode_server, net_role_remote_side);
        settings.net_flags |= net_address_override;
        std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
        fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
        ASSERT_EQ(link_open(), 1);
        fake_net.pending_accepts.push_back(client);
        on_socket_event(net_event_accept);
        ASSERT_EQ(station.peer_connected, 1u);
    }

    // Time passes in steps of the fast tick; returns when the link ended (ms from now), or
    // `most` when it did not.
    std::uint64_t until_closed(std::uint64_t most) {
        for (std::uint64_t t = 0; t < most; t += link_pace_ms) {
            fake_window.now_ms += link_pace_ms;
            link_pace_tick();
            if (station.peer_connected == 0) return t + link_pace_ms;
        }
        return most;
    }

    int beats_sent() {
        int n = 0;
        for (const auto& [code, value] : sent()) n += code == PEER_EXTENSION && value == extension_beat;
        return n;
    }
};

TEST_P(LinkExtensionPeers, AgreeOnlyOnWhatBothOffer) {
    accept_remote_side();
    // This station's own announce goes out whatever the peer is.
    EXPECT_EQ(sent(), (Packets{{PEER_EXTENSION, extension_announce}}));
    arrive(wire_packet(PEER_HELLO, 0) + GetParam().sends);
    EXPECT_EQ(station.link_pace.agreed, GetParam().agreed);
    EXPECT_EQ(typing_pane().find("\r\nLink: quick release agreed") != std::string::npos, GetParam().agreed != 0);

    // Idle: ten seconds with either peer; beats only with one that agreed.
    const std::uint64_t idle = until_closed(2 * silence_limit_ms);
    EXPECT_EQ(idle, silence_limit_ms);
    EXPECT_EQ(beats_sent(), GetParam().agreed != 0 ? 9 : 0);  // one a second, none after the close

    TearDown();
    SetUp();
    accept_remote_side();
    keyer_words();
    arrive(wire_packet(PEER_HELLO, 0) + GetParam().sends + wire_packet(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});
    // Keyed: under a second with a peer that agreed, else ten seconds as ever; a peer that
    // also agreed to the stall release keeps its connection to the long limit.
    const std::uint64_t keyed = until_closed(2 * silence_limit_ms);
    const bool stall = (GetParam().agreed & extension_stall_release_flag) != 0;
    EXPECT_EQ(keyed, GetParam().agreed != 0 && !stall ? silence_limit_keyed_ms : silence_limit_ms);
    EXPECT_EQ(keyer_words(), Requests{"release"});
}

INSTANTIATE_TEST_SUITE_P(
    Peers, LinkExtensionPeers,
    ::testing::Values(PeerKind{"OnlyTheTablesPackets", "", 0},
                      PeerKind{"LonvarOfThisVersion", announce_of(1, extension_quick_release), 1},
                      PeerKind{"LaterVersionWithMoreFlags", announce_of(9, 0xFFFFFFFF),
                               extension_quick_release | extension_stall_release_flag | extension_tx_timeout_flag |
                                   extension_refusals_told},
                      PeerKind{"WithoutQuickRelease", announce_of(1, 0x02), 0},
                      PeerKind{"VersionZero", announce_of(0, extension_quick_release), 0},
                      PeerKind{"WrongMagic", announce_of(1, extension_quick_release, 0xA4), 0},
                      PeerKind{"UnknownKind", announce_of(1, extension_quick_release, peer_magic, 7), 0}),
    [](const auto& info) { return std::string(info.param.name); });

class LinkBeats : public PeerStation {
protected:
    void SetUp() override {
        PeerStation::SetUp();
        linked(net_mode_client, net_role_control_point);
        link_pace_starts();
        arrive(announce_of(1, extension_quick_release));
    }

    // The beats sent (their keying byte) while `ms` pass in steps of the fast tick.
    std::vector<int> beats_over(std::uint64_t ms) {
        const std::size_t before = fake_net.sent(listener).size();
        for (std::uint64_t t = 0; t < ms; t += link_pace_ms) {
            fake_window.now_ms += link_pace_ms;
            link_pace_tick();
        }
        std::vector<int> beats;
        const std::string wire = fake_net.sent(listener).substr(before);
        for (std::size_t at = 0; at + peer_packet_size <= wire.size(); at += peer_packet_size)
            if (static_cast<std::uint8_t>(wire[at + 1]) == PEER_EXTENSION && wire[at + 2] == extension_beat)
                beats.push_back(wire[at + peer_payload_offset]);
        return beats;
    }
};

TEST_F(LinkBeats, OneASecondIdleAFewASecondWhileEitherKeys) {
    EXPECT_EQ(beats_over(3000), (std::vector<int>{0, 0, 0}));
    keyer_link.paddle_requested = 2;  // this station keys: told at once, then every 250 ms
    EXPECT_EQ(beats_over(1000), (std::vector<int>{1, 1, 1, 1}));
    keyer_link.paddle_requested = 0;
    EXPECT_EQ(beats_over(1000), (std::vector<int>{0}));  // told at once, then idle again

    std::uint8_t keying[peer_payload_size] = {1};
    arrive(wire_packet(PEER_EXTENSION, extension_beat, keying));  // the peer keys
    EXPECT_EQ(beats_over(1000).size(), 4u);
}

TEST_F(LinkBeats, NoneBeforeThePeerAgreedNorAfterTheLinkEnded) {
    link_pace_starts();
    EXPECT_TRUE(beats_over(3000).empty());
    arrive(announce_of(1, extension_quick_release));
    fake_net.peer_closed[listener] = true;
    on_socket_event(net_event_close);
    EXPECT_TRUE(beats_over(3000).empty());
}

}  // namespace
