// The packets of the timed paddle extension (peer/link_extension.h, flag
// extension_timed_paddle): contact changes stamped with the sender's clock, the clock probes
// that measure the round trip, and the link's health as the playing station sees it.
// docs/link-extensions.md describes the bytes. Every time is in microseconds of the
// sender's own monotonic clock; multi-byte fields are little-endian.
#pragma once

#include <cstdint>

struct PaddleStamp {
    std::uint8_t contacts;  // as PEER_PADDLE's value: 0 none, 2 left, 1 right (or both)
    std::uint64_t stamp_us;
};

// What the playing station measured, for the keying operator's screen.
struct LinkHealth {
    std::uint32_t rtt_us;
    std::uint32_t jitter_p50_us;
    std::uint32_t jitter_p99_us;
    std::uint32_t delay_us;  // the playout delay in use
    std::uint32_t late;      // changes that came after their time, on this connection
    // With the datagram path (0 from a station without it):
    std::uint8_t path;       // health_path_*: which path carries the contacts
    std::uint32_t dropped;   // changes that came too late to be played at all (to 65535)
};

inline constexpr std::uint8_t health_path_unsaid = 0;  // a station without the datagram path
inline constexpr std::uint8_t health_path_tcp = 1;
inline constexpr std::uint8_t health_path_datagrams = 2;

// A probe's answer: the probe's time, and the answering station's clock when it answered
// (0 from a station that does not say: the playing station then learns nothing of the
// one-way delay from it).
struct ClockAnswer {
    std::uint64_t probe_us;
    std::uint64_t clock_us;
};

// Each fills the 15 payload bytes of its kind, or reads them from a received packet
// (20 bytes).
void paddle_stamp_payload(const PaddleStamp& stamp, std::uint8_t* payload);
PaddleStamp paddle_stamp_read(const std::uint8_t* packet);

void clock_probe_payload(std::uint64_t clock_us, std::uint8_t* payload);
std::uint64_t clock_probe_read(const std::uint8_t* packet);  // a probe's time
void clock_answer_payload(const ClockAnswer& answer, std::uint8_t* payload);
ClockAnswer clock_answer_read(const std::uint8_t* packet);

void link_health_payload(const LinkHealth& health, std::uint8_t* payload);
LinkHealth link_health_read(const std::uint8_t* packet);
