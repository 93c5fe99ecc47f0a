/*
 * While a peer is connected, a full local queue is not consulted.
 */
#include "station/sender_busy.h"

#include "keyer/keyer.h"
#include "station/station_state.h"

int sender_busy() {
    if (station.peer_connected != 0) return static_cast<int>(station.peer_busy.load());
    return keyer_ring_full();
}
