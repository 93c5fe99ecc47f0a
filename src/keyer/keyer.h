// The keyer link as the rest of the station sees it: attaching, detaching and the
// request operations. Requests never touch the port; they store a wish and wake the
// writer. Every operation returns 0, or -9 when no keyer is attached.
#pragma once

#include <cstdint>

inline constexpr int keyer_not_attached = -9;

// The keyer half of the Open action: opens the COM port of the settings, attaches the
// keyer, loads its defaults and selects its command set, writing the connect log as it
// goes. Returns 1 when the keyer is online, 0 after logging why not.
int keyer_open_for_station();

int keyer_detach();
int keyer_select_legacy_mode();
int keyer_request_pot();

// Nonzero while the send queue is full, and -9 while no keyer is attached.
int keyer_ring_full();
