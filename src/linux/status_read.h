// The status page's one look at the station: everything it shows is read here, on the
// main thread, into a snapshot that the page's thread serves.
#pragma once

#include "linux/rules/status_snapshot.h"

#include <cstdint>

// Fill `snapshot` with the keyer and the link as they are now (not its transmissions,
// which come from the transmit log).
void status_snapshot_read(StatusSnapshot* snapshot);

