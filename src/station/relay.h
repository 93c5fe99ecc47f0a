// Where every keyer event and every received packet goes, by link state and role.
#pragma once

#include "settings/settings_record.h"

#include <cstdint>

// A keyer event (keyer/keyer_events.h), on the keyer reader's thread: a status byte (or
// an extended keyer's pushbutton report), a speed from its pot, an echoed character,
// the paddle contacts.
void relay_status(std::uint8_t status);
void relay_speed_pot(std::uint8_t wpm);
void relay_echo(std::uint8_t byte);
void relay_paddle(std::uint8_t contacts);

// A received packet of a known code (peer/peer_events.h), on the window thread.
void relay_packet(const std::uint8_t* packet);

// A contact this station relays to the peer is let go there (its keyer port failed, it
// is closed, the key is released): the peer's keyer would go on keying it.
void relay_paddle_let_go();

// The block the local keyer is to run with now: what the link put in force (the block
// the ControlPoint loaded at a RemoteSide, the muted block at a linked Converse station),
// else the stored one. A keyer attached again mid-link gets this, not the stored block.
KeyerDefaults keyer_block_in_force();

// Forget a buffered command from the peer still waiting for its argument (a new
// connection, a clear, a release), and report a full backlog again when it recurs.
void relay_items_reset();
