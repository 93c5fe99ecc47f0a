// The two facts that route every action and event: whether a peer is connected, and the
// station's role. Every rule asks them here, so a role means the same everywhere.
#pragma once

#include "settings/settings_record.h"
#include "station/station_state.h"
#include "peer/peer_link.h"

#include <atomic>
#include <cstdint>

inline bool link_connected() { return station.peer_connected != 0; }

// The stored net flags as Setup's Done leaves them, read whole from any thread (Done
// stores them whole while the keyer reader and the message sender run).
inline std::uint32_t net_flags_now() {
    return std::atomic_ref<std::uint32_t>(settings.net_flags).load(std::memory_order_relaxed);
}

// The role of the open link (Setup's choice waits for the next Open), else the stored one.
inline std::uint32_t station_role() { return net_role(peer_link_flags()); }

inline bool station_is_remote_side() { return station_role() == net_role_remote_side; }
inline bool station_is_control_point() { return station_role() == net_role_control_point; }
