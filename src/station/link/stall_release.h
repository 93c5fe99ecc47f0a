// A stall is not the end of the link. Between two Lonvar stations that agreed to it, a
// RemoteSide that let go of the key on a silent link keeps the connection (up to the long
// silence limit) and tells its ControlPoint; everything that keys (text, commands, tune,
// pause, paddle contacts) that the ControlPoint sent before it heard of the release is
// dropped, not keyed, so a stalled burst never reaches the air late. The ControlPoint lets
// go of its Tune, Pause and contact display, says how many characters went unkeyed, and
// answers; what its operator does after that is keyed as ever.
#pragma once

#include <cstdint>

// Both stations announced the stall release on this connection.
bool stall_release_agreed();

// A connection begins: nothing held, nothing counted.
void stall_release_starts();

// RemoteSide: the silence release ran now, with `queued` bytes unkeyed in the keyer's queue
// and `keying` whether anything was keyed: hold back what comes, and tell the ControlPoint.
void stall_release_begin(bool keying, std::uint32_t queued);

// A packet from the peer (20 bytes), before it takes effect: true when it is held back.
bool stall_release_holds(const std::uint8_t* packet);

// The extension packets of kinds 10 and 11 (peer/stall_release.h).
void stall_release_received(const std::uint8_t* packet);
void release_heard_received(const std::uint8_t* packet);
