// The keying door: every request to make a keyer transmit, from each source, passes it
// once, and the keying watch takes its look there; what the peer asked is remembered for
// the link's end.
#include "peer_fixture.h"

#include "messages/message_sender.h"
#include "peer/link_extension.h"
#include "peer/paddle_stamp.h"
#include "station/console.h"
#include "station/link/link_keyer.h"
#include "station/link/timed_paddle.h"

#include <functional>

namespace {

struct Look {
    KeyingAsked what;
    std::vector<std::uint8_t> bytes;
    int answer;
    bool operator==(const Look&) const = default;
};

class KeyingDoor : public PeerStation {
public:
    std::vector<Look> looks;
    void SetUp() override {
        PeerStation::SetUp();
        looks.clear();
        fake_keying_watch.on_ask = [this](KeyingAsked what, const std::uint8_t* bytes, int n, int answer) {
            looks.push_back({what, std::vector<std::uint8_t>(bytes, bytes + n), answer});
        };
    }
    void receive(const std::string& bytes) { arrive(bytes); }
};

std::string extension(std::uint8_t kind, const std::uint8_t* payload) {
    return wire_packet(PEER_EXTENSION, kind, payload);
}

TEST_F(KeyingDoor, EveryRequestToKeyPassesTheDoorOnceWithItsAnswer) {
    const struct {
        const char* source;
        std::uint32_t role;  // 0xFF: not linked
        std::function<void(KeyingDoor&)> asks;
        std::vector<Look> looks;
    } cases[] = {
        {"a typed key", 0xFF, [](KeyingDoor&) { console_char('e'); }, {{KeyingAsked::typed_key, {'E'}, 0}}},
        {"Tune", 0xFF, [](KeyingDoor&) { console_tune(); console_tune(); }, {{KeyingAsked::tune_on, {}, 0}}},
        {"a message item, linked", net_role_control_point,
         [](KeyingDoor&) {
             std::snprintf(settings.messages[0], settings_text_size, "[P]");
             message_start(1);
             Player player = message_player(fake_sender_threads.started.back());
             while (message_sender_step(player) != PlayerStep::ended) {
             }
         },
         {{KeyingAsked::message_item, {0x18, 0x01}, 0},
          {KeyingAsked::message_to_peer, {0x18}, peer_packet_size},
          {KeyingAsked::message_to_peer, {0x01}, peer_packet_size}}},
        {"the peer's item", net_role_remote_side,
         [](KeyingDoor& t) { t.receive(wire_packet(PEER_KEY_CHAR, 0x1C) + wire_packet(PEER_KEY_CHAR, 25)); },
         {{KeyingAsked::peer_item, {0x1C, 25}, 0}}},
        {"the peer's tune", net_role_remote_side,
         [](KeyingDoor& t) { t.receive(wire_packet(PEER_TUNE, 1) + wire_packet(PEER_TUNE, 0)); },
         {{KeyingAsked::tune_on, {}, 0}}},
        {"the peer's contacts", net_role_converse,
         [](KeyingDoor& t) { t.receive(wire_packet(PEER_PADDLE, 2) + wire_packet(PEER_PADDLE, 0)); },
         {{KeyingAsked::paddle, {2}, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        SetUp();
        if (c.role != 0xFF) linked(net_mode_server, c.role);
        c.asks(*this);
        EXPECT_EQ(looks, c.looks);
        TearDown();
    }
}

// The timed paddle's playout keys through the door too: the watch sees the contacts as
// they are played, and what the peer keyed that way is let go at the link's end also
// after the role changed.
TEST_F(KeyingDoor, ThePlayoutsContactsPassTheDoorAsThePeersKeying) {
    station.timed_paddle.playout_offered = true;
    fake_window.now_ms = 5000;
    linked(net_mode_server, net_role_remote_side);
    std::uint8_t payload[peer_payload_size] = {1, static_cast<std::uint8_t>(extension_timed_paddle)};
    receive(extension(extension_announce, payload));
    paddle_stamp_payload(PaddleStamp{2, 1000000}, payload);
    receive(extension(extension_paddle_stamp, payload));
    std::uint64_t due = 0;
    ASSERT_TRUE(timed_paddle_next_due(&due));
    fake_window.now_ms = due / 1000 + 1;
    timed_paddle_play();
    EXPECT_EQ(looks, (std::vector<Look>{{KeyingAsked::paddle, {2}, 0}}));
    keyer_words();

    set_station(net_mode_server, net_role_control_point);
    link_ended();
    EXPECT_EQ(keyer_words(), Requests{"release"});
    station.timed_paddle.playout_offered = false;
}

}  // namespace
