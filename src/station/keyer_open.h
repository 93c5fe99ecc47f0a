// The keyer half of the Open action and what the station shows of its keyer.
#pragma once

// Opens the COM port of the settings, attaches the keyer, loads its defaults and selects
// its command set, writing the connect log as it goes. Returns 1 when the keyer is
// online, 0 after logging why not.
int keyer_open_for_station();

// The failing keyer's device is there again: the dead attachment is ended and the keyer
// attached anew, as Open attaches it, but with the key let go before anything else reaches
// the keyer (it may have been keyed when it went). Returns 1 when the keyer is online
// again, 0 after logging why not (the next try may work). Tune and Pause show let go either
// way.
int keyer_reattach_for_station();
