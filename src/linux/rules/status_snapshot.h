// What the status page shows: one snapshot of the station, taken on the main thread
// (linux/status_read.h) and served from there by the page's own thread, which never
// reads the station itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One transmission: when the transmitter was keyed and let go, what keyed it and what
// ended it. Times as the transmit log writes them.
struct TxRecord {
    std::string start, end;
    double seconds = 0;
    std::string cause, operator_name, address, ended_by;
};

// The link's state, by name: "off", "listening", "connecting", "authenticating",
// "connected".
struct StatusSnapshot {
    bool keyer_online = false;
    int keyer_version = 0;
    bool key_down = false;
    bool ptt = false;

    const char* link_state = "off";
    std::string peer;           // empty: nobody linked
    std::string operator_name;  // empty: no name
    // The link-health figures, where the station measures them (a timed paddle link).
    bool health_known = false;
    double rtt_ms = 0, jitter_p50_ms = 0, jitter_p99_ms = 0, delay_ms = 0;
    std::uint32_t late = 0;

    std::vector<TxRecord> tx;  // oldest first
    unsigned tx_timeout_s = 0;
};

// The link's jitter over the last minutes, for the page's plot: one sample a second,
// the oldest dropped first.
inline constexpr std::size_t jitter_ring_size = 300;

struct JitterSample {
    std::uint64_t at_ms;  // monotonic
    double p50_ms, p99_ms;
};

struct JitterRing {
    JitterSample samples[jitter_ring_size] = {};
    std::size_t next = 0;   // the slot the next sample fills
    std::size_t count = 0;
};

inline void jitter_ring_add(JitterRing& ring, const JitterSample& sample) {
    ring.samples[ring.next] = sample;
    ring.next = (ring.next + 1) % jitter_ring_size;
    if (ring.count < jitter_ring_size) ++ring.count;
}
