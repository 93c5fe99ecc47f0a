/*
 * Packs and unpacks the timed paddle payloads: contact stamps, clock probes and answers, and link
 * health. Each number goes through put and get, low byte first, with its width given in bytes. A
 * writer and its reader must agree on offsets and widths, since nothing in the payload describes
 * them.
 */
#include "peer/paddle_stamp.h"

#include "peer/packet.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes above the given width are dropped silently: 0x1234 in two bytes becomes 34 12, but 0x11234
// would too. Callers limit values that may not fit.
void put(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits first, as a shift of up to 56 would overflow an int.
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

// Health times travel in tenths of a millisecond, in 16 bits: 6553.5 ms at most.
std::uint64_t tenths(std::uint32_t us) { return std::min<std::uint64_t>((us + 50) / 100, 0xFFFF); }

}  // namespace

void paddle_stamp_payload(const PaddleStamp& stamp, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    payload[0] = stamp.contacts;
    put(payload + 1, stamp.stamp_us, 8);
}

PaddleStamp paddle_stamp_read(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    return PaddleStamp{payload[0], get(payload + 1, 8)};
}

void clock_probe_payload(std::uint64_t clock_us, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    put(payload, clock_us, 8);
}

std::uint64_t clock_probe_read(const std::uint8_t* packet) { return get(packet + peer_payload_offset, 8); }

// The answerer's clock fills the 7 bytes after the probe's time: 2^56 us, over 2000 years.
void clock_answer_payload(const ClockAnswer& answer, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    // The probe's time goes back at its full eight bytes, so the prober gets the exact value it
    // sent.
    put(payload, answer.probe_us, 8);
    put(payload + 8, answer.clock_us & 0x00FFFFFFFFFFFFFFull, 7);
}

ClockAnswer clock_answer_read(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    return ClockAnswer{get(payload, 8), get(payload + 8, 7)};
}

void link_health_payload(const LinkHealth& health, std::uint8_t* payload) {
    std::memset(payload, 0, peer_payload_size);
    // Rounded to the nearest tenth: 1234 us travels as 12 and reads back as 1200.
    put(payload + 0, tenths(health.rtt_us), 2);
    put(payload + 2, tenths(health.jitter_p50_us), 2);
    put(payload + 4, tenths(health.jitter_p99_us), 2);
    put(payload + 6, tenths(health.delay_us), 2);
    put(payload + 8, health.late, 4);
    payload[12] = health.path;
    // Held at 65535; without the limit, 65536 drops would be sent as 0.
    put(payload + 13, std::min<std::uint32_t>(health.dropped, 0xFFFF), 2);
}

LinkHealth link_health_read(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + peer_payload_offset;
    // The braces fill LinkHealth by position, so these values must keep the order of its fields.
    return LinkHealth{static_cast<std::uint32_t>(get(payload + 0, 2) * 100),
                      static_cast<std::uint32_t>(get(payload + 2, 2) * 100),
                      static_cast<std::uint32_t>(get(payload + 4, 2) * 100),
                      static_cast<std::uint32_t>(get(payload + 6, 2) * 100),
                      static_cast<std::uint32_t>(get(payload + 8, 4)), payload[12],
                      static_cast<std::uint32_t>(get(payload + 13, 2))};
}
