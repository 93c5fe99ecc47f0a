// Program-wide state, as at program start: the settings at their defaults, the console's
// flags down, no keyer, no link, no message playing, the relay's and the editor's state
// fresh. The native tests start every case from here. The config path is kept, and so are
// the entries of console_links and relay_keyer: they are wiring, which a test that
// replaces them puts back itself.
#pragma once

void station_state_reset();
