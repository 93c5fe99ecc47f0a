// Timed paddle contacts: what a ControlPoint sends for a paddle report with each kind of
// peer, how a RemoteSide plays stamped changes out, the clock probes and the link's health.
#include "timed_paddle_fixture.h"

#include "keyer/keyer_events.h"
#include "peer/paddle_stamp.h"
#include "station/link/timed_paddle.h"

namespace {

class TimedPaddle : public TimedPaddleStation {
protected:

    std::string wire() { return fake_net.sent(connection()); }
};

TEST(PaddleStampBytes, TheStampedChangeAndTheHealthByteByByte) {
    std::uint8_t packet[peer_packet_size];
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{2, 0x0102030405060708ull}, payload);
    peer_packet_build(packet, PEER_EXTENSION, extension_paddle_stamp, 0, payload);
    const std::uint8_t expected[peer_packet_size] = {0xA5, 0x24, 0x03, 0x00, 0x02, 0x08, 0x07, 0x06, 0x05, 0x04,
                                                     0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(packet, expected, sizeof packet), 0);
    EXPECT_EQ(paddle_stamp_read(packet).stamp_us, 0x0102030405060708ull);
    EXPECT_EQ(paddle_stamp_read(packet).contacts, 2);

    // Health: tenths of a millisecond in 16 bits (saturating), the late count in 32.
    link_health_payload(LinkHealth{12345, 400, 70000, 9999999, 0x01020304}, payload);
    peer_packet_build(packet, PEER_EXTENSION, extension_link_health, 0, payload);
    const std::uint8_t health[peer_packet_size] = {0xA5, 0x24, 0x06, 0x00, 123, 0, 4, 0, 0xBC, 0x02,
                                                   0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(packet, health, sizeof packet), 0);
    const LinkHealth read = link_health_read(packet);
    EXPECT_EQ(read.rtt_us, 12300u);
    EXPECT_EQ(read.jitter_p99_us, 70000u);
    EXPECT_EQ(read.delay_us, 6553500u);
    EXPECT_EQ(read.late, 0x01020304u);
}

// A ControlPoint's paddle report, by what its peer announced.
TEST_F(TimedPaddle, AControlPointStampsOnlyForAPeerThatAgreed) {
    const struct {
        const char* peer;
        std::string sends;
        bool stamps;
    } cases[] = {
        {"table packets only", "", false},
        {"quick release only", announce_of(extension_quick_release), false},
        {"timed paddle", announce_of(extension_quick_release | extension_timed_paddle), true},
        {"timed paddle, then a station of the table on a new connection", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        fake_net.reset();
        station_state_reset();
        linked(net_mode_client, net_role_control_point);
        if (!c.sends.empty()) arrive(c.sends);
        const std::size_t before = wire().size();
        route_keyer_event(keyer_event_paddle, 0x02);
        route_keyer_event(keyer_event_paddle, 0x00);
        const std::string out = wire().substr(before);
        if (c.stamps) {
            ASSERT_EQ(out.size(), 2 * peer_packet_size);
            EXPECT_EQ(out.substr(0, peer_packet_size), stamped(2, 5000000));
            // Made in the same microsecond: the stamp still rises, so it names its change.
            EXPECT_EQ(out.substr(peer_packet_size), stamped(0, 5000001));
        } else {
            EXPECT_EQ(out, wire_packet(PEER_PADDLE, 2) + wire_packet(PEER_PADDLE, 0));
        }
    }
}

TEST_F(TimedPaddle, ARemoteSidePlaysStampedChangesAtTheOperatorsRhythm) {
    linked(net_mode_server, net_role_remote_side);
    arrive(announce_of(extension_quick_release | extension_timed_paddle));
    // The ControlPoint's clock is far from ours; it made two changes 30 ms apart, and the
    // first was held up on the way, so they arrive 10 ms apart.
    const std::uint64_t far = 900000000;
    arrive(stamped(2, far));
    fake_window.now_ms += 10;
    arrive(stamped(0, far + 30000));
    timed_paddle_play();
    EXPECT_EQ(keyer_words(), Requests{}) << "nothing before its time";
    std::uint64_t first = 0;
    ASSERT_TRUE(timed_paddle_next_due(&first));
    // Then each at its time, the interval kept.
    fake_window.now_ms = first / 1000 + 1;
    timed_paddle_play();
    EXPECT_EQ(keyer_words(), Requests{"paddle 2"});
    std::uint64_t second = 0;
    ASSERT_TRUE(timed_paddle_next_due(&second));
    // The interval kept (the offset moves 1 ms a second at most while keying).
    EXPECT_NEAR(static_cast<double>(second - first), 30000.0, 20.0);
    fake_window.now_ms = second / 1000 + 1;
    timed_paddle_play();
    EXPECT_EQ(keyer_words(), Requests{"paddle 0"});
    EXPECT_FALSE(timed_paddle_next_due(&second));
}

TEST_F(TimedPaddle, WithoutTheAgreementARemoteSideKeysPaddleAsItComesAndIgnoresStamps) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "peer without timed paddle" : "this station does not offer it");
        TearDown();
        SetUp();
        station.timed_paddle.playout_offered = offered;
        linked(net_mode_server, net_role_remote_side);
        arrive(announce_of(offered ? extension_quick_release : extension_quick_release | extension_timed_paddle));
        arrive(stamped(2, 1000) + wire_packet(PEER_PADDLE, 1));
        timed_paddle_play();
        std::uint64_t due = 0;
        EXPECT_FALSE(timed_paddle_next_due(&due));
        EXPECT_EQ(keyer_words(), Requests{"paddle 1"});
    }
}

TEST_F(TimedPaddle, ProbesMeasureTheRoundTripAndTheHealthIsShownAndTold) {
    linked(net_mode_server, net_role_remote_side);
    arrive(announce_of(extension_quick_release | extension_timed_paddle));
    const std::size_t mark = wire().size();
    link_pace_tick();
    // A probe goes out with our clock; the answer comes back 12 ms later.
    const std::string out = wire().substr(mark);
    ASSERT_GE(out.size(), peer_packet_size);
    ASSERT_EQ(static_cast<std::uint8_t>(out[1]), PEER_EXTENSION);
    ASSERT_EQ(static_cast<std::uint8_t>(out[2]), extension_clock_probe);
    std::uint8_t probe[peer_packet_size];
    std::memcpy(probe, out.data(), peer_packet_size);
    EXPECT_EQ(clock_probe_read(probe), 5000000u);
    fake_window.now_ms += 12;
    std::uint8_t payload[peer_payload_size];
    clock_probe_payload(clock_probe_read(probe), payload);
    arrive(wire_packet(PEER_EXTENSION, extension_clock_answer, payload));
    fake_window.now_ms += link_pace_ms;
    link_pace_tick();
    // An answer without the answerer's clock measures the round trip only: the playout
    // has seen nothing of the link yet and keeps its high starting delay.
    EXPECT_EQ(fake_window.text(Shown::link_health),
              "RTT 12.0 ms, jitter p50 0.0 ms, p99 0.0 ms, late 0, playout delay 100.0 ms");

    // The ControlPoint answers a probe at once, and shows the health its peer tells.
    fake_net.reset();
    station_state_reset();
    linked(net_mode_client, net_role_control_point);
    arrive(announce_of(extension_quick_release | extension_timed_paddle));
    const std::size_t at = wire().size();
    clock_probe_payload(777, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_clock_probe, payload));
    // The answer: the probe's time, then this station's clock.
    clock_answer_payload(ClockAnswer{777, fake_window.now_ms * 1000}, payload);
    EXPECT_EQ(wire().substr(at), wire_packet(PEER_EXTENSION, extension_clock_answer, payload));
    link_health_payload(LinkHealth{21500, 1200, 9800, 12300, 4}, payload);
    arrive(wire_packet(PEER_EXTENSION, extension_link_health, payload));
    EXPECT_EQ(fake_window.text(Shown::link_health), "RTT 21.5  jitter 1.2/9.8  late 4  delay 12.3 ms");
    // The link ends: its health is no longer shown.
    on_socket_event(net_event_close);
    EXPECT_EQ(fake_window.text(Shown::link_health), "");
}

}  // namespace
