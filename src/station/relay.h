// Where every keyer event and every received packet goes, by link state and role.
#pragma once

#include <atomic>
#include <cstdint>

// route_keyer_event (keyer/keyer_events.h) and peer_dispatch (peer/peer_events.h) are
// defined by the relay.
#include "keyer/keyer_events.h"
#include "peer/peer_events.h"

// Load the keyer settings into the local keyer and, by role, the peer's.
void peer_push_defaults();

// Forget a buffered command from the peer still waiting for its argument (a new
// connection, a clear, a release), and report a full backlog again when it recurs.
void peer_items_reset();

// A connection to a peer begins: nothing of it is queued or keyed yet.
void peer_link_started();

// The connection to the peer has ended: what the link changed in the local keyer is put
// back (a Converse station's PTT and key outputs), and what the peer keyed is let go.
void peer_link_ended();
