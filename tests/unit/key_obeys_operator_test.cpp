// The key obeys the operator between releases too: what a stopped message, a Clear, a
// backspace, a lost keyer port, a reattached keyer or a stranger at the port leaves
// keyed, or keys, at the station.
#include "peer_fixture.h"

#include "peer/link_extension.h"
#include "station/link_pace.h"

namespace {

std::string announce_quick_release() {
    std::uint8_t payload[peer_payload_size] = {1, static_cast<std::uint8_t>(extension_quick_release)};
    return wire_packet(PEER_EXTENSION, extension_announce, payload);
}

class KeyObeys : public PeerStation {};

// A PTT that the peer's buffered PTT-on switched on is keyed: with quick release agreed,
// a silent link lets go of it after the keyed limit, not the idle one.
TEST_F(KeyObeys, APttABufferedCommandSwitchedOnIsKeyedForTheQuickRelease) {
    linked(net_mode_server, net_role_remote_side);
    link_pace_starts();
    arrive(announce_quick_release());
    arrive(wire_packet(PEER_KEY_CHAR, 0x18) + wire_packet(PEER_KEY_CHAR, 0x01));
    keyer_words();  // on the keyer's line: PTT on, and nothing else queued
    ASSERT_EQ(keyer_link.ring.count, 0);
    EXPECT_EQ(link_silence_limit_ms(), silence_limit_keyed_ms);
    arrive(wire_packet(PEER_KEY_CHAR, 0x18) + wire_packet(PEER_KEY_CHAR, 0x00));
    keyer_words();
    EXPECT_EQ(link_silence_limit_ms(), silence_limit_ms) << "its PTT-off has come";
}

}  // namespace
