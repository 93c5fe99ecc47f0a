// Where the station's record of transmissions goes (station/tx_record.h). A link-time
// seam: lonvar-remote appends a line to its transmit log and says the time-out on its
// standard output (the typing pane of every station shows it too); the Windows program
// keeps no log; the native fakes record both.
#pragma once

#include "station/tx_record.h"

// One transmission ended.
void tx_log_append(const TxEntry& entry);

// The station let go of the key at its time-out of `limit_s` seconds.
void tx_log_timed_out(unsigned limit_s);
