// The keyer half of the Open action and what the station shows of its keyer.
#pragma once

// Opens the COM port of the settings, attaches the keyer, loads its defaults and selects
// its command set, writing the connect log as it goes. Returns 1 when the keyer is
// online, 0 after logging why not.
int keyer_open_for_station();
