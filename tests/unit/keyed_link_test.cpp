// A station with a link key against the socket fake: nothing but its challenge goes out
// and nothing the peer sends takes effect until the peer proved the key; then the
// opening packets go out sealed and the peer's records are obeyed; a peer that fails
// is closed, logged and shut out for a while.
#include "peer_fixture.h"

#include "peer/peer_auth.h"
#include "resources/resource_ids.h"
#include "station/console.h"
#include "station/link_key_setup.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

const std::uint8_t the_key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

LinkKey key_with(std::uint8_t first) {
    LinkKey key{};
    std::memcpy(key.bytes, the_key, sizeof the_key);
    key.bytes[0] = first;
    key.size = sizeof the_key;
    return key;
}

std::string text_of(const std::uint8_t* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

class KeyedLink : public PeerStation {
public:
    // The test's end of the link: a ControlPoint client holding `peer_key`.
    AuthSession peer;
    std::size_t read_at = 0;  // how much of the station's wire the peer has read

    void SetUp() override {
        PeerStation::SetUp();
        link_key = key_with(1);
        peer_auth_end();
        fake_net.names["shack"] = fake_host("shack.lan", 192, 168, 1, 5);
        fake_net.peer_address = fake_address(10, 0, 0, 9);
        set_station(net_mode_server, net_role_remote_side);
        ASSERT_EQ(peer_open(), 1);
    }

    void accept() {
        read_at = 0;
        fake_net.pending_accepts.push_back(client);
        on_socket_event(net_event_accept);
    }

    std::string wire() { return fake_net.sent(client); }

    // The peer starts its side and sends its challenge.
    std::string peer_begins(std::uint8_t key_first = 1) {
        std::uint8_t nonce[auth_nonce_size] = {0x77, 1, 2, 3};
        std::uint8_t challenge[peer_packet_size];
        EXPECT_TRUE(auth_begin(peer, key_with(key_first), false, nonce, challenge));
        return text_of(challenge, peer_packet_size);
    }

    // What the peer makes of the station's wire since it last read: its proof to send
    // back (when the station's challenge came), and the packets it opened.
    std::string peer_reads(std::vector<std::string>* packets = nullptr) {
        const std::string bytes = wire().substr(read_at);
        read_at += bytes.size();
        std::string answer;
        std::size_t at = 0;
        while (at < bytes.size()) {
            AuthOutput out;
            at += auth_take(peer, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at, &out);
            if (out.step == AuthStep::answer) answer = text_of(out.packet, peer_packet_size);
            if (out.step == AuthStep::packet && packets != nullptr) packets->push_back(text_of(out.packet, 4));
            if (out.step == AuthStep::failed || out.step == AuthStep::more) break;
        }
        return answer;
    }

    std::string sealed(std::uint8_t code, std::uint8_t value) {
        const std::string packet = wire_packet(code, value);
        std::uint8_t record[auth_record_size];
        EXPECT_TRUE(auth_seal(peer, reinterpret_cast<const std::uint8_t*>(packet.data()), record));
        return text_of(record, auth_record_size);
    }

    void arrive(const std::string& bytes) {
        fake_net.arrive(client, bytes);
        on_socket_event(net_event_read);
    }

    void handshake() {
        accept();
        arrive(peer_begins());
        arrive(peer_reads());
        ASSERT_EQ(peer.state, AuthState::open);
        ASSERT_EQ(fake_window.text(IDC_NETWORK_STATUS), "Connected to Client.");
        keyer_words();  // the RemoteSide's own block, loaded as on any accept
    }
};

TEST_F(KeyedLink, OnAcceptOnlyTheChallengeGoesOutAndNothingIsObeyedBeforeTheProof) {
    accept();
    EXPECT_EQ(fake_window.text(IDC_NETWORK_STATUS), "Authenticating...");
    ASSERT_EQ(wire().size(), peer_packet_size);
    EXPECT_EQ(wire().substr(0, 4), std::string("\xA5\x24\x08\x01", 4));
    // Pings, typed text and the like wait for the proof: nothing leaves meanwhile.
    peer_keepalive_tick();
    EXPECT_EQ(wire().size(), peer_packet_size);

    arrive(peer_begins());
    EXPECT_EQ(wire().size(), 2 * peer_packet_size);  // the station's proof, unsealed
    EXPECT_EQ(wire().substr(20, 4), std::string("\xA5\x24\x09\x01", 4));
    EXPECT_TRUE(keyer_words().empty());

    const std::string proof = peer_reads();
    ASSERT_EQ(peer.state, AuthState::open);
    arrive(proof);
    EXPECT_EQ(fake_window.text(IDC_NETWORK_STATUS), "Connected to Client.");
    keyer_words();  // the RemoteSide's own block, loaded as on any accept
    arrive(sealed(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});

    // The station's own packets after the proof: records the peer opens, its announce
    // with the keyed flag among them.
    std::vector<std::string> packets;
    peer_reads(&packets);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back(), std::string("\xA5\x24\x01\x00", 4));
    EXPECT_EQ((wire().size() - 2 * peer_packet_size) % auth_record_size, 0u);
}

TEST_F(KeyedLink, RefusedPeersAreClosedBeforeAnythingTakesEffectAndLoggedOnce) {
    struct Case {
        const char* name;
        std::function<std::string(KeyedLink&)> sends;
    };
    const std::vector<Case> cases = {
        {"only ordinary packets", [](KeyedLink&) { return wire_packet(PEER_HELLO, 0) + wire_packet(PEER_TUNE, 1); }},
        {"a wrong key",
         [](KeyedLink& t) {
             t.arrive(t.peer_begins(9));
             return t.peer_reads() + wire_packet(PEER_TUNE, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_window.now_ms += 100000;  // past any shut-out of the case before, and its log window
        peer_keepalive_tick();
        const std::string pane_before = typing_pane();
        accept();
        arrive(c.sends(*this));
        EXPECT_TRUE(keyer_words().empty());
        EXPECT_EQ(station.peer_connected, 0u);
        EXPECT_FALSE(fake_net.is_open(client));
        EXPECT_EQ(wire().size(), peer_packet_size * (std::string(c.name) == "a wrong key" ? 2 : 1));
        fake_net.wire.erase(client);
        EXPECT_NE(typing_pane().find("\r\nLink refused 10.0.0.9: did not prove the link key", pane_before.size()),
                  std::string::npos);
        EXPECT_TRUE(peer_link_standing());  // still listening
    }
}

TEST_F(KeyedLink, AFailedAddressIsShutOutForASecondThenLetInAgain) {
    accept();
    arrive(wire_packet(PEER_HELLO, 0));
    ASSERT_EQ(station.peer_connected, 0u);
    fake_net.wire.erase(client);

    fake_window.now_ms += auth_throttle_first_ms - 1;
    accept();  // sent away before a byte
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_TRUE(wire().empty());
    EXPECT_FALSE(fake_net.is_open(client));

    fake_window.now_ms += 1;
    handshake();
    EXPECT_EQ(station.peer_connected, 1u);
}

TEST_F(KeyedLink, APeerThatNeverFinishesIsClosedAfterTheLimitWithoutALetGo) {
    accept();
    arrive(peer_begins().substr(0, 10));  // half a challenge, then nothing
    fake_window.now_ms += auth_handshake_limit_ms - 1;
    peer_pace_tick();
    EXPECT_EQ(station.peer_connected, 1u);
    fake_window.now_ms += 1;
    peer_pace_tick();
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_NE(typing_pane().find("did not prove the link key in time"), std::string::npos);
    EXPECT_EQ(typing_pane().find("key released"), std::string::npos);  // it keyed nothing
    EXPECT_TRUE(keyer_words().empty());
}

// At a keyed Converse Server the operator keys on their own: a stranger whose handshake
// fails, however often, never lets go of that keying (no release, the tune stays).
TEST_F(KeyedLink, ARefusedHandshakeLeavesAConverseStationsOwnKeyingAlone) {
    peer_close();
    set_station(net_mode_server, net_role_converse);
    ASSERT_EQ(peer_open(), 1);
    keyer_load_defaults(settings.keyer_defaults);  // as Open loads it
    console_tune();
    keyer_words();
    const std::function<void(KeyedLink&)> strangers[] = {
        [](KeyedLink& t) { t.arrive(wire_packet(PEER_HELLO, 0)); },
        [](KeyedLink& t) {
            t.arrive(t.peer_begins().substr(0, 10));
            fake_window.now_ms += auth_handshake_limit_ms;
            peer_pace_tick();
        },
    };
    for (const auto& stranger : strangers) {
        fake_window.now_ms += 100000;  // past any shut-out
        peer_keepalive_tick();
        accept();
        stranger(*this);
        ASSERT_EQ(station.peer_connected, 0u);
        EXPECT_EQ(keyer_words(), Requests{}) << "no release, the pins as they were";
        EXPECT_EQ(fake_window.text(IDC_TUNE), "Off");
    }
}

TEST_F(KeyedLink, AForgedRecordAfterTheHandshakeClosesTheLinkAndLetsGoOfWhatWasKeyed) {
    handshake();
    arrive(sealed(PEER_TUNE, 1));
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});
    std::string forged = wire_packet(PEER_TUNE, 0) + std::string(auth_tag_size, '\0');
    arrive(forged + sealed(PEER_TUNE, 0));
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_NE(typing_pane().find("Link refused 10.0.0.9: a packet failed its authentication"), std::string::npos);
    // Not the forged tune off: the link's own let-go, since the proved peer had keyed.
    EXPECT_EQ(keyer_words(), Requests{"release"});
    // A proved station is not shut out for a third party's packet.
    fake_net.wire.erase(client);
    handshake();
}

TEST_F(KeyedLink, AKeyFileThatCannotBeUsedKeepsTheLinkClosed) {
    peer_close();
    const auto folder = std::filesystem::temp_directory_path() / ("lonvar-keyed-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "lonvar.key") << "0123\n";
    EXPECT_EQ(link_key_setup((folder / "lonvar.key").string()), LinkKeySetup::blocked);
    EXPECT_EQ(peer_open(), 0);
    EXPECT_NE(typing_pane().find("No link: link key file " + (folder / "lonvar.key").string() + ": it holds no link key"),
              std::string::npos);
    EXPECT_EQ(link_key_setup((folder / "absent.key").string()), LinkKeySetup::none);
    EXPECT_EQ(peer_open(), 1);
    std::filesystem::remove_all(folder);
    station.link_key_blocks_link = false;
}

}  // namespace

namespace {

TEST_F(KeyedLink, AFailedAcceptClosesTheLinkAsWithoutAKeyButNothingToAcceptDoesNot) {
    fake_net.accept_error = net_error_would_block;
    on_socket_event(net_event_accept);
    EXPECT_TRUE(peer_link_standing());
    fake_net.accept_error = 10024;
    on_socket_event(net_event_accept);
    EXPECT_NE(typing_pane().find("\r\naccept failed: 10024"), std::string::npos);
    EXPECT_FALSE(peer_link_standing());
}

}  // namespace
