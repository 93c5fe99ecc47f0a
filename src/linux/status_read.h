// The status page's one look at the station: everything it shows is read here, on the
// main thread, into a snapshot that the page's thread serves.
#pragma once

#include "linux/rules/status_snapshot.h"

#include <cstdint>

// Fill `snapshot` with the keyer and the link as they are now (not its transmissions,
// which come from the transmit log or from status_keying_watch).
void status_snapshot_read(StatusSnapshot* snapshot);

// Until a transmit log is kept: the transmissions this run saw, from the key going down
// (or PTT on) to both being let go, with what ended them (the link lost, silent, or the
// keying done). Called with each snapshot; true when `rows` changed.
bool status_keying_watch(const StatusSnapshot& now, std::vector<TxRecord>* rows);
