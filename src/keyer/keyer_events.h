// What the keyer link reports upward. The keyer knows nothing of the window or the peer:
// the station core defines these, and the native tests link the same definitions.
#pragma once

#include <cstdint>

// Kinds of keyer events, as the keyer reader sorts the keyer's bytes.
inline constexpr int keyer_event_status = 1;
inline constexpr int keyer_event_speed_pot = 2;
inline constexpr int keyer_event_echo = 3;
inline constexpr int keyer_event_paddle = 4;

// Called on the keyer reader's thread for every byte the keyer sends.
int route_keyer_event(int kind, std::uint8_t value);

// A keyer is being attached: what the station remembers of an earlier attachment's
// keyer (its last status, a speed its pot reported) says nothing of this one.
void keyer_fresh_attachment();

// The reader's reads fail again and again (false), or work again after that (true).
void keyer_report_port(bool working);
