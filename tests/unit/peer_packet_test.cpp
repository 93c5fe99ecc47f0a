// The packet on the wire, the send path and the cutting of the received stream.
#include "peer_fixture.h"


#include <set>
#include <thread>

namespace {

using PeerPacketTest = PeerStation;

TEST(PeerPacket, LayoutCarriesThePayloadOnlyWhereGivenAndEndsInZero) {
    const std::uint8_t block[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::uint8_t with_payload[peer_packet_size];
    // Fills the packet with a value that is not expected anywhere, so a byte the builder fails to
    // write shows up in the comparison.
    std::memset(with_payload, 0xEE, sizeof with_payload);
    peer_packet_build(with_payload, PEER_LOAD_DEFAULTS, 0, 0, block);
    // Four leading bytes, the 15 of the block and a closing zero make the 20 of a packet. Without
    // a block, the 15 places must be zero and not what the buffer held before: the short list
    // below leaves its last 17 bytes zero.
    const std::uint8_t expected[peer_packet_size] = {0xA5, 37, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    EXPECT_EQ(0, std::memcmp(with_payload, expected, peer_packet_size));

    std::uint8_t plain[peer_packet_size];
    std::memset(plain, 0xEE, sizeof plain);
    peer_packet_build(plain, PEER_TYPED_CHAR, 'Q', 0, nullptr);
    const std::uint8_t expected_plain[peer_packet_size] = {0xA5, 35, 'Q'};
    EXPECT_EQ(0, std::memcmp(plain, expected_plain, peer_packet_size));
}

TEST(PeerPacket, OnlyTheFifteenCodesOfTheTableAreKnown) {
    const std::set<int> table = {33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 48, 49, 51, 52, 53};
    // Walks all 256 values a byte can have, so a code added to peer_code_known without being added
    // to this table fails here.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(peer_code_known(static_cast<std::uint8_t>(code)), table.count(code) == 1) << code;
}

TEST_F(PeerPacketTest, EachModeSendsOnItsOwnConnectionSocket) {
    linked(net_mode_server, net_role_converse);
    // The result is the number of bytes sent, a whole packet; failures are negative.
    EXPECT_EQ(peer_send(PEER_CLEAR, 0, 0, nullptr), 20);
    EXPECT_EQ(packets_of(fake_net.sent(client)), (Packets{{PEER_CLEAR, 0}}));
    EXPECT_EQ(fake_net.sent(listener), "");

    // The choice follows the mode of the moment.
    set_station(net_mode_client, net_role_converse);
    peer_send(PEER_TUNE, 1, 0, nullptr);
    EXPECT_EQ(packets_of(fake_net.sent(listener)), (Packets{{PEER_TUNE, 1}}));
}

TEST_F(PeerPacketTest, AServerWithoutAConnectionSendsNothing) {
    set_station(net_mode_server, net_role_converse);
    // The listening socket is there but no station has been accepted. The send must fail and not
    // fall back to the listener, which has nobody at its other end.
    peer_link.link_socket = listener;
    EXPECT_LT(peer_send(PEER_PING, 0, 0, nullptr), 0);
    EXPECT_TRUE(fake_net.wire.empty());
}

// A send the socket does not take whole ends the connection: a refused key-up must not
// pass unnoticed while later pings keep the link looking alive, and half a packet would
// put the stream out of step.
struct SendTrouble {
    const char* name;
    int takes;  // what the socket takes of the 20 bytes (-1: refused)
};

class PeerSendTrouble : public PeerStation, public ::testing::WithParamInterface<SendTrouble> {};

TEST_P(PeerSendTrouble, TearsTheLinkAndTheNextTickTakesItDown) {
    linked(net_mode_server, net_role_control_point);
    EXPECT_EQ(peer_send(PEER_TUNE, 1, 0, nullptr), 20);
    // Scripts what the socket takes of the next send. The packet before it went out whole, so the
    // trouble starts on a working link.
    fake_net.send_takes = {GetParam().takes};
    EXPECT_LT(peer_send(PEER_TUNE, 0, 0, nullptr), 0);
    EXPECT_EQ(peer_link.torn, 1u);
    // Socket 7 is the client's. The failing send marks the link as torn and shuts the socket down,
    // but leaves the closing and the change of state to the next tick.
    EXPECT_EQ(fake_net.record().back(), "shutdown 7");
    const std::size_t on_wire = fake_net.sent(client).size();
    // Bytes the socket took cannot be called back: with 9 taken the wire holds 20 + 9 = 29. The
    // max turns the -1 of a refusal into 0.
    EXPECT_EQ(on_wire, 20u + static_cast<std::size_t>(std::max(GetParam().takes, 0)));

    // Nothing more goes out behind it; the next tick takes the link down.
    EXPECT_LT(peer_send(PEER_TYPED_CHAR, 'B', 0, nullptr), 0);
    link_keepalive_tick();
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_EQ(station.peer_pending, 1u);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connection Closed");
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_EQ(fake_net.sent(client).size(), on_wire);  // no ping after it
}

INSTANTIATE_TEST_SUITE_P(Sends, PeerSendTrouble,
                         ::testing::Values(SendTrouble{"Refused", -1}, SendTrouble{"NothingTaken", 0},
                                           SendTrouble{"OneByteShort", 19}, SendTrouble{"HalfAPacket", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerPacketTest, ATornClientLinkReleasesTheRemoteSidesKey) {
    // The remote side is the one that keys, so losing the link could leave its key down. The tick
    // that takes the torn link down must also release the key and log it.
    linked(net_mode_client, net_role_remote_side);
    fake_net.send_takes = {-1};
    peer_send(PEER_ECHO_CHAR, 'E', 0, nullptr);
    link_keepalive_tick();
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_EQ(keyer_words(), Requests{"release"});
    EXPECT_EQ(typing_pane(), "\r\nLink lost: key released");
}

TEST_F(PeerPacketTest, SendsFromSeveralThreadsNeverInterleave) {
    linked(net_mode_client, net_role_converse);
    constexpr int threads = 4;
    constexpr int each = 300;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([t] {
            // Each thread sends a code of its own, PEER_HELLO + t, with its own running number, so
            // the reader below can tell whose packet it has and whether it is in turn.
            for (int i = 0; i < each; ++i) peer_send(static_cast<std::uint8_t>(PEER_HELLO + t), static_cast<std::uint8_t>(i), 0, nullptr);
        });
    for (auto& sender : senders) sender.join();

    const std::string wire = fake_net.sent(listener);
    // 4 threads of 300 packets of 20 bytes make 24000 bytes. The loop below steps by whole
    // packets, so a send cut into by another would show as a wrong magic or code.
    ASSERT_EQ(wire.size(), threads * each * peer_packet_size);
    int next[threads] = {};
    for (std::size_t at = 0; at < wire.size(); at += peer_packet_size) {
        ASSERT_EQ(static_cast<std::uint8_t>(wire[at]), peer_magic) << at;
        const int t = static_cast<std::uint8_t>(wire[at + 1]) - PEER_HELLO;
        ASSERT_TRUE(t >= 0 && t < threads) << at;
        // Order is required within a thread but not between threads. The number travels as one
        // byte, so the 300th packet, i = 299, carries 43.
        EXPECT_EQ(static_cast<std::uint8_t>(wire[at + 2]), next[t] % 256) << at;
        ++next[t];
    }
}

// The receive side: whatever the chunking, every whole packet is dispatched once, in order.
struct Chunking {
    const char* name;
    std::vector<std::size_t> cuts;  // sizes of the successive reads; the rest in the last
};

class PeerFraming : public PeerStation, public ::testing::WithParamInterface<Chunking> {};

TEST_P(PeerFraming, EveryWholePacketIsDispatchedInOrder) {
    linked(net_mode_client, net_role_converse);
    std::string stream = wire_packet(PEER_ECHO_CHAR, 'C') + wire_packet(PEER_ECHO_CHAR, 'Q') +
                         wire_packet(PEER_ECHO_CHAR, 'D');
    std::size_t at = 0;
    for (std::size_t cut : GetParam().cuts) {
        arrive(stream.substr(at, cut));
        at += cut;
    }
    if (at < stream.size()) arrive(stream.substr(at));
    EXPECT_EQ(fake_window.text(Shown::echo), "CQD");
    // Three whole packets leave no remainder. A count above zero here would be put before the next
    // read and shift every later packet.
    EXPECT_EQ(peer_link.receiver.count, 0u);
}

// The cuts in StraddlingReads land next to the packet borders: 19 bytes leave the first packet one
// short, 2 more finish it and begin the second, 38 finish that and bring 19 of the third, and the
// last byte completes it.
INSTANTIATE_TEST_SUITE_P(Reads, PeerFraming,
                         ::testing::Values(Chunking{"ThreeInOneRead", {60}},
                                           Chunking{"SplitInTwo", {13, 27, 20}},
                                           Chunking{"ByteByByte", std::vector<std::size_t>(60, 1)},
                                           Chunking{"StraddlingReads", {19, 2, 38, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerPacketTest, AReadOfManyPacketsIsTakenInBoundedSteps) {
    linked(net_mode_client, net_role_converse);
    std::string flood;
    for (int i = 0; i < 120; ++i) flood += wire_packet(PEER_ECHO_CHAR, 'E');
    fake_net.arrive(listener, flood);  // 2400 bytes: more than one read takes
    on_socket_event(net_event_read);
    const std::size_t after_one = fake_window.text(Shown::echo).size();
    // One notice must make progress but not take everything, so that a flood cannot hold the
    // caller. What is left stays in the socket, and further notices fetch it without losing a
    // packet.
    EXPECT_GT(after_one, 0u);
    EXPECT_LT(after_one, 120u);
    while (!fake_net.incoming[listener].empty()) on_socket_event(net_event_read);
    EXPECT_EQ(fake_window.text(Shown::echo), std::string(120, 'E'));
}

TEST_F(PeerPacketTest, WrongMagicAndUnknownCodesChangeNothingAndKeepTheStreamInStep) {
    linked(net_mode_server, net_role_remote_side);
    station.keyer_online = 1;
    std::string stream;
    for (std::uint8_t magic : {0xA4, 0x00})
        for (std::uint8_t code : {PEER_TUNE, PEER_PING, PEER_LOAD_DEFAULTS, PEER_HELLO}) {
            std::string bad = wire_packet(code, 1);
            // Just the first byte is spoiled. The code behind it is a known one, so nothing but
            // the check of the magic keeps the packet from being acted on.
            bad[0] = static_cast<char>(magic);
            stream += bad;
        }
    // These codes lie at the ends of the byte range and in or beside the gaps of the known table,
    // where a check by range would let them through.
    for (int code : {0, 32, 36, 44, 45, 46, 47, 50, 54, 255}) stream += wire_packet(static_cast<std::uint8_t>(code), 'X');
    stream += wire_packet(PEER_PING, 9);  // still in step: this one is answered
    arrive(stream);

    EXPECT_TRUE(keyer_words().empty());
    EXPECT_EQ(sent(), (Packets{{PEER_PONG, 9}}));
    // The texts are read directly here and not through the fake's own call, so the test takes the
    // lock itself.
    std::lock_guard guard(fake_window.lock);
    EXPECT_TRUE(fake_window.texts.empty());
}

}  // namespace
