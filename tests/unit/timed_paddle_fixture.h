// A station linked for timed paddle (a RemoteSide that offers to play stamps out, its
// clock at 5 s), and the packets its peer sends: an announce, stamped changes.
#pragma once

#include "peer_fixture.h"

#include "peer/link_extension.h"
#include "peer/paddle_stamp.h"

inline std::string announce_of(std::uint32_t flags) {
    std::uint8_t payload[peer_payload_size] = {1, static_cast<std::uint8_t>(flags)};
    return wire_packet(PEER_EXTENSION, extension_announce, payload);
}

inline std::string stamped(std::uint8_t contacts, std::uint64_t stamp_us) {
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, stamp_us}, payload);
    return wire_packet(PEER_EXTENSION, extension_paddle_stamp, payload);
}

class TimedPaddleStation : public PeerStation {
protected:
    void SetUp() override {
        PeerStation::SetUp();
        station.timed_paddle.playout_offered = true;
        station.timed_paddle.fixed_delay_us = 0;
        fake_window.now_ms = 5000;
    }
    void TearDown() override {
        station.timed_paddle.playout_offered = false;
        PeerStation::TearDown();
    }
};
