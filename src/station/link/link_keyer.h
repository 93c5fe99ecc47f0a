// What a link puts in force in the keyers, and takes back at its end: the link's hooks
// into the relay's state, and the keyer settings loaded by role.
#pragma once

#include "settings/settings_record.h"

// A connection to a peer begins: nothing of it is queued or keyed yet.
void link_started();

// The connection to the peer has ended: what the link changed in the local keyer is put
// back (a Converse station's PTT and key outputs), and what the peer keyed is let go.
// A connection on which nothing of the peer took effect (a refused handshake) keyed
// nothing, so nothing is let go: the station's own keying goes on.
void link_ended(bool peer_took_effect = true);

// Load the keyer settings into the local keyer and, by role, the peer's.
void link_push_defaults();

// Converse: while linked, this keyer's PTT and key ports stay off (Tone and the rest stay).
KeyerDefaults converse_muted(KeyerDefaults block);
