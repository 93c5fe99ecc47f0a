// A station with a link key against the socket fake: nothing but its challenge goes out
// and nothing the peer sends takes effect until the peer proved the key; then the
// opening packets go out sealed and the peer's records are obeyed; a peer that fails
// is closed, logged and shut out for a while.
#include "peer_fixture.h"

#include "peer/handshake_pool.h"
#include "peer/peer_auth.h"
#include "station/link/auth_throttle.h"
#include "station/console.h"
#include "station/link/link_key_setup.h"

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
        peer_link.key = key_with(1);
        peer_auth_end();
        fake_net.names["shack"] = fake_host("shack.lan", 192, 168, 1, 5);
        fake_net.peer_address = fake_address(10, 0, 0, 9);
        set_station(net_mode_server, net_role_remote_side);
        ASSERT_EQ(link_open(), 1);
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
        ASSERT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");
        keyer_words();  // the RemoteSide's own block, loaded as on any accept
    }
};

TEST_F(KeyedLink, OnAcceptOnlyTheChallengeGoesOutAndNothingIsObeyedBeforeTheProof) {
    accept();
    EXPECT_EQ(fake_window.text(Shown::link_status), "Proving key...");
    EXPECT_EQ(station.peer_connected, 0u);  // an unproved station holds no link
    ASSERT_EQ(wire().size(), peer_packet_size);
    EXPECT_EQ(wire().substr(0, 4), std::string("\xA5\x24\x08\x01", 4));
    // Pings, typed text and the like wait for the proof: nothing leaves meanwhile.
    link_keepalive_tick();
    EXPECT_EQ(wire().size(), peer_packet_size);

    arrive(peer_begins());
    EXPECT_EQ(wire().size(), 2 * peer_packet_size);  // the station's proof, unsealed
    EXPECT_EQ(wire().substr(20, 4), std::string("\xA5\x24\x09\x01", 4));
    EXPECT_TRUE(keyer_words().empty());

    const std::string proof = peer_reads();
    ASSERT_EQ(peer.state, AuthState::open);
    arrive(proof);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");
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
        link_keepalive_tick();
        const std::string pane_before = typing_pane();
        accept();
        arrive(c.sends(*this));
        EXPECT_TRUE(keyer_words().empty());
        EXPECT_EQ(station.peer_connected, 0u);
        EXPECT_FALSE(fake_net.is_open(client));
        // The challenge; for a wrong key also the proof and the refusal that says so (kind 18).
        EXPECT_EQ(wire().size(), peer_packet_size * (std::string(c.name) == "a wrong key" ? 3 : 2));
        EXPECT_EQ(wire().substr(wire().size() - peer_packet_size, 5), std::string("\xA5\x24\x12\x00\x01", 5));
        fake_net.wire.erase(client);
        EXPECT_NE(typing_pane().find("\r\nLink refused 10.0.0.9: did not prove the link key", pane_before.size()),
                  std::string::npos);
        EXPECT_TRUE(link_standing());  // still listening
    }
}

// Strangers never hold the link: each proves the key in the handshake pool beside it, a
// full pool makes room by sending its oldest away (one of a shut-out address first), and a
// shut-out address is sent away before a byte only when every entry is in good standing.
TEST_F(KeyedLink, AFullPoolMakesRoomAndAStationThatProvesTheKeyGetsIn) {
    // A station from 10.0.0.9 fails: its address is shut out for a second.
    accept();
    arrive(wire_packet(PEER_HELLO, 0));
    ASSERT_FALSE(fake_net.is_open(client));
    fake_net.wire.erase(client);

    // Strangers from other addresses fill the pool, each with half a challenge.
    for (int i = 0; i < handshake_pool_size; ++i) {
        const NetSocket stranger = 200 + i;
        fake_net.peer_addresses[stranger] = fake_address(10, 0, 1, static_cast<std::uint8_t>(i));
        fake_net.pending_accepts.push_back(stranger);
        on_socket_event(net_event_accept);
        fake_net.arrive(stranger, std::string("\xA5\x24\x08\x01", 4));
        on_socket_event(net_event_read);
        fake_window.now_ms += 10;
    }
    EXPECT_EQ(station.peer_connected, 0u);
    // The shut-out address finds the pool full of speaking addresses in good standing: sent away.
    accept();
    EXPECT_TRUE(wire().empty());
    EXPECT_FALSE(fake_net.is_open(client));

    // Its shut-out over, it takes the oldest stranger's entry and links.
    fake_window.now_ms += auth_throttle_first_ms;
    handshake();
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_FALSE(fake_net.is_open(200));
    EXPECT_TRUE(fake_net.is_open(201));

    // The rest reach the limit unproved: sent away, and the live link stays.
    fake_window.now_ms += auth_handshake_limit_ms;
    link_pace_tick();
    for (int i = 1; i < handshake_pool_size; ++i) EXPECT_FALSE(fake_net.is_open(200 + i)) << i;
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_TRUE(fake_net.is_open(client));
}

// Strangers that say nothing make room first: a flood of them never sends away a
// station that is proving the key, shut out or not.
TEST_F(KeyedLink, SilentStrangersMakeRoomForAStationThatSpeaks) {
    accept();
    arrive(wire_packet(PEER_HELLO, 0));  // 10.0.0.9 shut out
    fake_net.wire.erase(client);
    for (int i = 0; i < handshake_pool_size - 1; ++i) {
        fake_net.peer_addresses[200 + i] = fake_address(10, 0, 1, static_cast<std::uint8_t>(i));
        fake_net.pending_accepts.push_back(200 + i);
        on_socket_event(net_event_accept);
    }
    accept();
    arrive(peer_begins());  // the operator, from the shut-out address, speaks
    for (int i = 0; i < 3 * handshake_pool_size; ++i) {  // the flood goes on
        fake_net.peer_addresses[300 + i] = fake_address(10, 0, 2, static_cast<std::uint8_t>(i));
        fake_net.pending_accepts.push_back(300 + i);
        on_socket_event(net_event_accept);
    }
    EXPECT_TRUE(fake_net.is_open(client));
    arrive(peer_reads());
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");
}

// A shut-out address may still prove the key while the pool has room: its failures only
// lengthen its own shut-out, and an operator behind the same address gets in at once.
TEST_F(KeyedLink, AShutOutAddressStillProvesTheKeyWhileThePoolHasRoom) {
    for (int round = 0; round < 3; ++round) {
        accept();
        arrive(wire_packet(PEER_HELLO, 0));
        fake_net.wire.erase(client);
    }
    EXPECT_FALSE(auth_throttle_allows(station.auth_throttle, fake_address(10, 0, 0, 9), clock_ms()));
    handshake();
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_TRUE(auth_throttle_allows(station.auth_throttle, fake_address(10, 0, 0, 9), clock_ms()));
}

// A proved station while a live one is linked is sent away; once the linked one is silent
// past the limit, the proved newcomer takes its place.
TEST_F(KeyedLink, ALiveLinkedStationKeepsTheLinkASilentOneLosesIt) {
    handshake();
    auto second_tries = [&]() {
        fake_net.peer_addresses[300] = fake_address(10, 0, 0, 30);
        fake_net.pending_accepts.push_back(300);
        on_socket_event(net_event_accept);
        std::uint8_t nonce[auth_nonce_size] = {0x55};
        std::uint8_t challenge[peer_packet_size];
        AuthSession other;
        EXPECT_TRUE(auth_begin(other, key_with(1), false, nonce, challenge));
        fake_net.arrive(300, text_of(challenge, peer_packet_size));
        on_socket_event(net_event_read);
        const std::string theirs = fake_net.sent(300);
        std::string proof;
        for (std::size_t at = 0; at < theirs.size();) {
            AuthOutput out;
            at += auth_take(other, reinterpret_cast<const std::uint8_t*>(theirs.data()) + at, theirs.size() - at, &out);
            if (out.step == AuthStep::answer) proof = text_of(out.packet, peer_packet_size);
            if (out.step == AuthStep::more || out.step == AuthStep::failed) break;
        }
        fake_net.arrive(300, proof);
        on_socket_event(net_event_read);
    };
    second_tries();
    EXPECT_FALSE(fake_net.is_open(300));
    EXPECT_TRUE(fake_net.is_open(client));
    EXPECT_NE(typing_pane().find("A second station was refused"), std::string::npos);

    fake_net.wire.erase(300);
    fake_window.now_ms += silence_limit_ms;
    second_tries();
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_TRUE(fake_net.is_open(300));
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_EQ(peer_link.client_socket, 300);
}

TEST_F(KeyedLink, APeerThatNeverFinishesIsClosedAfterTheLimitWithoutALetGo) {
    accept();
    arrive(peer_begins().substr(0, 10));  // half a challenge, then nothing
    fake_window.now_ms += auth_handshake_limit_ms - 1;
    link_pace_tick();
    EXPECT_TRUE(fake_net.is_open(client));
    EXPECT_TRUE(link_pace_wanted());  // the fast tick runs while a handshake is under way
    fake_window.now_ms += 1;
    link_pace_tick();
    EXPECT_FALSE(link_pace_wanted());
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_NE(typing_pane().find("did not prove the link key in time"), std::string::npos);
    EXPECT_EQ(typing_pane().find("key released"), std::string::npos);  // it keyed nothing
    EXPECT_TRUE(keyer_words().empty());
}

// At a keyed Converse Server the operator keys on their own: a stranger whose handshake
// fails, however often, never lets go of that keying (no release, the tune stays).
TEST_F(KeyedLink, ARefusedHandshakeLeavesAConverseStationsOwnKeyingAlone) {
    link_close();
    set_station(net_mode_server, net_role_converse);
    ASSERT_EQ(link_open(), 1);
    keyer_load_defaults(settings.keyer_defaults);  // as Open loads it
    console_tune();
    keyer_words();
    const std::function<void(KeyedLink&)> strangers[] = {
        [](KeyedLink& t) { t.arrive(wire_packet(PEER_HELLO, 0)); },
        [](KeyedLink& t) {
            t.arrive(t.peer_begins().substr(0, 10));
            fake_window.now_ms += auth_handshake_limit_ms;
            link_pace_tick();
        },
    };
    for (const auto& stranger : strangers) {
        fake_window.now_ms += 100000;  // past any shut-out
        link_keepalive_tick();
        accept();
        stranger(*this);
        ASSERT_EQ(station.peer_connected, 0u);
        EXPECT_EQ(keyer_words(), Requests{}) << "no release, the pins as they were";
        EXPECT_EQ(fake_window.text(Shown::tune_button), "Off");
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
    link_close();
    const auto folder = std::filesystem::temp_directory_path() / ("lonvar-keyed-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "lonvar.key") << "0123\n";
    EXPECT_EQ(link_key_setup((folder / "lonvar.key").string()), LinkKeySetup::blocked);
    EXPECT_EQ(link_open(), 0);
    EXPECT_NE(typing_pane().find("No link: link key file " + (folder / "lonvar.key").string() + ": it holds no link key"),
              std::string::npos);
    EXPECT_EQ(link_key_setup((folder / "absent.key").string()), LinkKeySetup::none);
    EXPECT_EQ(link_open(), 1);
    std::filesystem::remove_all(folder);
    station.link_key_blocks_link = false;
}

}  // namespace

namespace {

TEST_F(KeyedLink, AFailedAcceptClosesTheLinkAsWithoutAKeyButNothingToAcceptDoesNot) {
    fake_net.accept_error = net_error_would_block;
    on_socket_event(net_event_accept);
    EXPECT_TRUE(link_standing());
    fake_net.accept_error = 10024;
    on_socket_event(net_event_accept);
    EXPECT_NE(typing_pane().find("\r\naccept failed: 10024"), std::string::npos);
    EXPECT_FALSE(link_standing());
}

}  // namespace
