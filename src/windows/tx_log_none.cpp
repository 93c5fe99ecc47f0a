// The Windows program keeps no transmit log: its operator sits at it. A RemoteSide's
// time-out shows in its typing pane, as every release does (station/tx_log.h).
#include "station/tx_log.h"

void tx_log_append(const TxEntry&) {}

void tx_log_timed_out(unsigned) {}
