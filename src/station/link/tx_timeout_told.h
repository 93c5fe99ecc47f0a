// A RemoteSide's transmit time-out, told to its ControlPoint (peer/tx_timeout_packet.h)
// when both announced it: the ControlPoint's window says which cause the remote let go of,
// and lets go of its own Tune and Pause as the remote did, so that the operator's next
// Tune begins anew.
#pragma once

#include "station/tx_record.h"

#include <cstdint>

// RemoteSide: tell the peer that `cause` timed out after `limit_s` seconds (nothing to a
// peer that did not announce the time-out).
void link_tell_tx_timeout(TxCause cause, unsigned limit_s);

// The extension packet of kind 16 from the peer (20 bytes).
void tx_timeout_told_received(const std::uint8_t* packet);
