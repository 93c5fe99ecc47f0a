// Records what the relay rules ask of the keyer and the message sender, in order,
// e.g. "queue 65", "tune 1", "defaults 04 10 ...", "message 2".
#pragma once

#include <string>
#include <vector>

// Put the recorder in place of the keyer requests (relay_keyer), starting empty.
void relay_keyer_record();
// Put the program's keyer requests back.
void relay_keyer_restore();
// The requests so far; the list starts again.
std::vector<std::string> relay_keyer_taken();
