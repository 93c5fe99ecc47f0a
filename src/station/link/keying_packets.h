// Which of the packets a ControlPoint sends make the RemoteSide's keyer transmit, and
// which set it up; what is left (pings, hello, the link's own extensions) does neither.
#pragma once

#include <cstdint>

// Keying: text and buffered commands (typed characters, letters keyed on the paddles,
// a stored message's text), Tune, paddle contacts (as they come or stamped), Backspace.
bool packet_keys(const std::uint8_t* packet);

// Setting the keyer up: Pause, Clear, the speed and the settings block.
bool packet_sets_keyer(const std::uint8_t* packet);
