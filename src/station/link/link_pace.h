// The link extensions between two Lonvar stations (peer/link_extension.h): the announce
// each sends after its opening packets, what both offered, and the beats of quick release.
#pragma once

#include <cstdint>

// Beats while anything is keyed at either station, and otherwise.
inline constexpr std::uint64_t beat_keyed_ms = 250;
inline constexpr std::uint64_t beat_idle_ms = 1000;

struct LinkPace {
    std::uint32_t agreed = 0;      // extension flags both stations announced
    bool peer_keying = false;      // the peer's last beat: something is keyed there
    bool keying_told = false;      // what this station's last beat said
    std::uint64_t beat_ms = 0;     // when this station last sent a beat
};

// A connection begins: nothing is agreed until the peer announces.
void link_pace_starts();
// This station's announce, sent once after its opening packets.
void link_pace_announce();
// A PEER_EXTENSION packet from the peer (20 bytes).
void link_extension_received(const std::uint8_t* packet);
// Send a beat when one is due (quick release in use): at once when this station's keying
// starts or ends, else every beat_keyed_ms while either station keys, beat_idle_ms otherwise.
void link_pace_beat();
