// lonvar-remote's transmit log: the file the station's record of transmissions is
// appended to (station/tx_log.h), one line per transmission as it ends, written at once.
// The file is made with mode 0640 (the service's group may read it); an existing file is
// appended to as its owner left it. A log that cannot be written is said once on standard
// output and never stops the station.
#pragma once

#include <string>

// Log to `path`; an empty path: no log.
void tx_log_use(const std::string& path);
