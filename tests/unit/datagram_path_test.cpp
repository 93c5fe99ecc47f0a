// The datagram path between two stations that agreed on it, on the socket fake: the
// secrets over TCP, the socket on the link's port number, each change in at least three
// datagrams, the first arrival of each change taken once, and datagrams that fail their
// check dropped and counted. A peer that never offered it sees nothing new.
#include "timed_paddle_fixture.h"

#include "keyer/keyer_events.h"
#include "peer/datagram.h"
#include "peer/paddle_stamp.h"
#include "peer/peer_datagram.h"
#include "peer/stall_release.h"
#include "station/link/timed_paddle.h"

#include <set>

namespace {

constexpr std::uint32_t all_flags =
    extension_quick_release | extension_timed_paddle | extension_datagrams | extension_stall_release_flag;

const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

class DatagramPath : public TimedPaddleStation {
protected:
    void SetUp() override {
        TimedPaddleStation::SetUp();
        for (std::size_t i = 0; i < datagram_secret_size; ++i) peer_secret[i] = static_cast<std::uint8_t>(0x40 + i);
    }

    // The station's datagram socket, from the fake's record; no_socket when none was made.
    NetSocket datagram_socket(std::string* bound = nullptr) {
        for (const std::string& call : fake_net.record())
            if (call.rfind("datagram socket ", 0) == 0) {
                if (bound != nullptr) *bound = call.substr(call.rfind(' ') + 1);
                return std::stoll(call.substr(16));
            }
        return no_socket;
    }

    // The secret the station told over TCP (an unkeyed link).
    bool told_secret(std::uint8_t* secret) {
        const std::string wire = fake_net.sent(connection());
        for (std::size_t at = 0; at + peer_packet_size <= wire.size(); at += peer_packet_size)
            if (static_cast<std::uint8_t>(wire[at + 1]) == PEER_EXTENSION &&
                static_cast<std::uint8_t>(wire[at + 2]) == extension_datagram_secret) {
                std::memcpy(secret, wire.data() + at + peer_payload_offset, datagram_secret_size);
                return true;
            }
        return false;
    }

    // Both stations agree, the peer tells its secret, and the test holds the peer's keys.
    void agree() {
        if (peer_link.link_address == 0) peer_link.link_address = fake_address(10, 0, 0, 1), peer_link.link_port = 3890;
        arrive(announce_of(all_flags));
        std::uint8_t mine[datagram_secret_size];
        ASSERT_TRUE(told_secret(mine));
        arrive(wire_packet(PEER_EXTENSION, extension_datagram_secret, peer_secret));
        const bool server = net_mode(settings.net_flags) == net_mode_server;
        std::uint8_t secrets[2 * datagram_secret_size];
        std::memcpy(secrets, server ? peer_secret : mine, datagram_secret_size);
        std::memcpy(secrets + datagram_secret_size, server ? mine : peer_secret, datagram_secret_size);
        ASSERT_TRUE(datagram_keys(secrets, sizeof secrets, secrets, 0, !server, &peer_keys));
        ASSERT_TRUE(peer_link.datagram.ready.load());
    }

    // A datagram from the peer (its keys, its next sequence) with these packets.
    std::string from_peer(const std::string& packets, std::uint64_t sequence = 0) {
        std::uint8_t datagram[datagram_max_size];
        const std::size_t size = datagram_seal(peer_keys.send, sequence != 0 ? sequence : ++peer_sequence,
                                               bytes_of(packets), packets.size() / peer_packet_size, datagram);
        return std::string(reinterpret_cast<const char*>(datagram), size);
    }

    void datagram_arrives(const std::string& bytes, std::uint32_t address = fake_address(10, 0, 0, 9),
                          std::uint16_t port = 40001) {
        fake_net.arrive_datagram(datagram_socket(), address, port, bytes);
        on_socket_event(net_event_datagram);
    }

    // The packets of every datagram the station sent that its peer takes.
    std::vector<std::string> peer_takes() {
        std::vector<std::string> out;
        ReplayWindow window;
        for (const FakeDatagram& d : fake_net.sent_datagrams()) {
            const std::uint8_t* packets = nullptr;
            std::size_t count = 0;
            if (datagram_open(peer_keys.receive, window, bytes_of(d.bytes), d.bytes.size(), &packets, &count) ==
                DatagramCheck::ok)
                out.emplace_back(reinterpret_cast<const char*>(packets), count * peer_packet_size);
        }
        return out;
    }

    void play_all() {
        std::uint64_t due = 0;
        while (timed_paddle_next_due(&due)) {
            fake_window.now_ms = std::max<std::uint64_t>(fake_window.now_ms, due / 1000 + 1);
            timed_paddle_play();
        }
    }

    std::uint8_t peer_secret[datagram_secret_size];
    DatagramKeys peer_keys{};
    std::uint64_t peer_sequence = 0;
};

TEST_F(DatagramPath, AgreedAClientSendsToTheServersPortAndAServerListensOnIt) {
    for (const std::uint32_t mode : {net_mode_client, net_mode_server}) {
        SCOPED_TRACE(mode == net_mode_client ? "Client ControlPoint" : "Server ControlPoint");
        fake_net.reset();
        station_state_reset();
        linked(mode, net_role_control_point);
        peer_link.link_address = fake_address(10, 0, 0, 1);
        peer_link.link_port = 3890;
        agree();
        std::string bound;
        ASSERT_NE(datagram_socket(&bound), no_socket);
        link_pace_tick();
        if (mode == net_mode_client) {
            // Any port of its own; the Server's address and the link's port number, at once.
            EXPECT_EQ(bound, "0.0.0.0:0");
            const std::vector<FakeDatagram> sent = fake_net.sent_datagrams();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].address, fake_address(10, 0, 0, 1));
            EXPECT_EQ(sent[0].port, 3890);
            ASSERT_EQ(peer_takes().size(), 1u);
            EXPECT_EQ(static_cast<std::uint8_t>(peer_takes()[0][2]), extension_clock_probe);
        } else {
            // The link's own address and port; nothing sent before the Client is heard.
            EXPECT_EQ(bound, "10.0.0.1:3890");
            EXPECT_TRUE(fake_net.sent_datagrams().empty());
            std::uint8_t payload[peer_payload_size];
            clock_probe_payload(123, payload);
            datagram_arrives(from_peer(wire_packet(PEER_EXTENSION, extension_clock_probe, payload)),
                             fake_address(192, 0, 2, 7), 50123);
            // Answered by datagram, to where the Client's came from (behind its NAT).
            const std::vector<FakeDatagram> sent = fake_net.sent_datagrams();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].address, fake_address(192, 0, 2, 7));
            EXPECT_EQ(sent[0].port, 50123);
            ASSERT_EQ(peer_takes().size(), 1u);
            EXPECT_EQ(clock_answer_read(bytes_of(peer_takes()[0])).probe_us, 123u);
        }
        // The link ends: the socket goes with it.
        fake_net.peer_closed[connection()] = true;
        on_socket_event(net_event_close);
        EXPECT_FALSE(fake_net.is_open(datagram_socket()));
        EXPECT_FALSE(peer_link.datagram.ready.load());
    }
}

// Each change travels in at least three datagrams: with the next ones (the newest four
// in each) and, for one with no successor, the two repeats a few ms after it.
TEST_F(DatagramPath, EachChangeTravelsInAtLeastThreeDatagrams) {
    linked(net_mode_client, net_role_control_point);
    agree();
    const std::size_t probes = fake_net.sent_datagrams().size();
    const std::uint8_t changes[] = {2, 1, 0, 2, 0};
    for (std::size_t i = 0; i < sizeof changes; ++i) {
        route_keyer_event(keyer_event_paddle, changes[i]);
        fake_window.now_ms += 1;
        // The front end calls the repeats when they are due; here after the third change
        // only (the others follow each other too fast), and after the last.
        if (i == 2 || i + 1 == sizeof changes) {
            peer_datagram_repeat();
            peer_datagram_repeat();
            peer_datagram_repeat();  // no third repeat
        }
    }
    EXPECT_GE(fake_net.repeats_asked, sizeof changes);
    std::vector<std::string> taken = peer_takes();
    taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(probes));
    ASSERT_EQ(taken.size(), sizeof changes + 4);
    std::map<std::uint64_t, int> copies;
    for (const std::string& packets : taken) {
        EXPECT_LE(packets.size(), datagram_max_packets * peer_packet_size);
        for (std::size_t at = 0; at < packets.size(); at += peer_packet_size)
            ++copies[paddle_stamp_read(bytes_of(packets) + at).stamp_us];
    }
    ASSERT_EQ(copies.size(), sizeof changes);
    for (const auto& [stamp, n] : copies) EXPECT_GE(n, 3) << "stamp " << stamp;
    // TCP carries every change too, once.
    EXPECT_EQ(sent_kind(extension_paddle_stamp).size(), sizeof changes);
}

// The RemoteSide takes each change once, from whichever path brings it first, in stamp
// order; the health says how many came first by datagram.
TEST_F(DatagramPath, EachChangeIsTakenOnceFromWhicheverPathBringsItFirst) {
    linked(net_mode_server, net_role_remote_side);
    agree();
    const std::uint64_t far = 900000000;
    // By datagram first, then by TCP; by TCP first, then by datagram; one datagram with
    // three changes, two of them new; an older change after a newer one.
    datagram_arrives(from_peer(stamped(2, far)));
    arrive(stamped(2, far));
    fake_window.now_ms += 60;
    arrive(stamped(0, far + 60000));
    datagram_arrives(from_peer(stamped(2, far) + stamped(0, far + 60000)));
    fake_window.now_ms += 60;
    datagram_arrives(from_peer(stamped(0, far + 60000) + stamped(1, far + 120000) + stamped(0, far + 180000)));
    arrive(stamped(1, far + 120000) + stamped(0, far + 180000));
    datagram_arrives(from_peer(stamped(2, far + 150000)));  // older than one taken: never played
    play_all();
    EXPECT_EQ(keyer_words(), (Requests{"paddle 2", "paddle 0", "paddle 1", "paddle 0"}));
    EXPECT_EQ(station.timed_paddle.first_by_datagram, 3u);
    EXPECT_EQ(station.timed_paddle.first_by_tcp, 1u);
    EXPECT_EQ(station.timed_paddle.datagram_path.taken, 4u);
}

// After a stall release nothing keys until the ControlPoint heard of it, and only TCP's
// order tells what was sent before: a stamp by datagram waits for its TCP copy.
TEST_F(DatagramPath, WhileAStallReleaseHoldsAStampByDatagramWaitsForItsTcpCopy) {
    linked(net_mode_server, net_role_remote_side);
    agree();
    pass(stall_limit_idle_ms);
    ASSERT_FALSE(sent_kind(extension_stall_release).empty());
    keyer_words();
    const std::uint64_t made = fake_window.now_ms * 1000 - 3000;
    datagram_arrives(from_peer(stamped(2, made)));
    play_all();
    EXPECT_TRUE(keyer_words().empty());
    std::uint8_t payload[peer_payload_size];
    release_heard_payload(1, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_release_heard, payload) + stamped(2, made));
    play_all();
    EXPECT_EQ(keyer_words(), Requests{"paddle 2"});
    EXPECT_EQ(station.timed_paddle.first_by_tcp, 1u);
    EXPECT_EQ(station.timed_paddle.first_by_datagram, 0u);
}

TEST_F(DatagramPath, DatagramsThatFailTheirCheckAreDroppedCountedAndNeverKeyed) {
    linked(net_mode_server, net_role_remote_side);
    agree();
    const std::string good = from_peer(stamped(2, 1000000));
    std::string altered = from_peer(stamped(1, 1030000));
    altered[20] ^= 0x03;  // the contacts changed on the way
    DatagramKeys stranger{};
    std::uint8_t guess[16] = {};
    ASSERT_TRUE(datagram_keys(guess, sizeof guess, guess, 0, false, &stranger));
    std::uint8_t forged[datagram_max_size];
    const std::string packet = stamped(1, 1040000);
    const std::size_t forged_size = datagram_seal(stranger.send, 50, bytes_of(packet), 1, forged);
    datagram_arrives(altered, fake_address(203, 0, 113, 5), 666);
    datagram_arrives(std::string(reinterpret_cast<const char*>(forged), forged_size), fake_address(203, 0, 113, 5), 666);
    datagram_arrives("not a datagram at all", fake_address(203, 0, 113, 5), 666);
    datagram_arrives(good);
    datagram_arrives(good);  // replayed
    play_all();
    EXPECT_EQ(keyer_words(), Requests{"paddle 2"});
    const DatagramPathState& path = station.timed_paddle.datagram_path;
    EXPECT_EQ(path.forged, 2u);
    EXPECT_EQ(path.malformed, 1u);
    EXPECT_EQ(path.replayed, 1u);
    EXPECT_EQ(path.taken, 1u);
    // Only the authentic one said where the peer is: the stranger's address gets nothing.
    link_pace_tick();
    for (const FakeDatagram& d : fake_net.sent_datagrams()) EXPECT_EQ(d.address, fake_address(10, 0, 0, 9));
    EXPECT_FALSE(fake_net.sent_datagrams().empty());
}

// A peer that never offered datagrams (another make, an older Lonvar, lonvar-remote with
// --paddle-delay off) gets not one packet or datagram more than before.
TEST_F(DatagramPath, APeerWithoutThemSeesNothingNew) {
    const struct {
        const char* peer;
        std::uint32_t mode, role, flags;
    } cases[] = {
        {"ControlPoint, peer with timed paddle only", net_mode_client, net_role_control_point,
         extension_quick_release | extension_timed_paddle},
        {"RemoteSide, peer with timed paddle only", net_mode_server, net_role_remote_side,
         extension_quick_release | extension_timed_paddle},
        {"ControlPoint, peer with quick release only", net_mode_client, net_role_control_point,
         extension_quick_release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        fake_net.reset();
        station_state_reset();
        linked(c.mode, c.role);
        arrive(announce_of(c.flags));
        route_keyer_event(keyer_event_paddle, 2);
        fake_window.now_ms += link_pace_ms;
        link_pace_tick();
        EXPECT_EQ(datagram_socket(), no_socket);
        EXPECT_TRUE(fake_net.sent_datagrams().empty());
        for (std::uint8_t kind = extension_datagram_secret; kind <= 0x0F; ++kind)
            EXPECT_TRUE(sent_kind(kind).empty()) << int(kind);
    }
}

// Where no datagram gets through the link runs on TCP, and the health says which path
// carries the contacts.
TEST_F(DatagramPath, TheHealthSaysWhichPathCarriesTheContacts) {
    linked(net_mode_server, net_role_remote_side);
    agree();
    // A round trip measured (by TCP), so the health is shown.
    std::uint8_t answer[peer_payload_size];
    clock_answer_payload(ClockAnswer{fake_window.now_ms * 1000 - 12000, 0}, answer);
    arrive(wire_packet(PEER_EXTENSION, extension_clock_answer, answer));
    fake_window.now_ms += 2000;
    link_pace_tick();
    const auto last_health = [&] {
        const std::vector<std::string> told = sent_kind(extension_link_health);
        return told.empty() ? LinkHealth{} : link_health_read(bytes_of(told.back()));
    };
    EXPECT_EQ(last_health().path, health_path_tcp);
    EXPECT_NE(fake_window.text(Shown::link_health).find("contacts by TCP (first by datagram 0, by TCP 0)"),
              std::string::npos);
    datagram_arrives(from_peer(stamped(2, 1000000)));
    fake_window.now_ms += 2000;
    link_pace_tick();
    EXPECT_EQ(last_health().path, health_path_datagrams);

    // The ControlPoint shows it in front of the health.
    LinkHealth told{21500, 1200, 9800, 12300, 4, health_path_datagrams, 0};
    std::uint8_t payload[peer_payload_size];
    link_health_payload(told, payload);
    fake_net.reset();
    station_state_reset();
    linked(net_mode_client, net_role_control_point);
    agree();
    arrive(wire_packet(PEER_EXTENSION, extension_link_health, payload));
    EXPECT_EQ(fake_window.text(Shown::link_health), "UDP  RTT 21.5  jitter 1.2/9.8  late 4  delay 12.3");
    told.path = health_path_tcp;
    link_health_payload(told, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_link_health, payload));
    EXPECT_EQ(fake_window.text(Shown::link_health), "TCP  RTT 21.5  jitter 1.2/9.8  late 4  delay 12.3");
}

}  // namespace
