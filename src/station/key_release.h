// Letting go of the key. A keyer drives a real transmitter, often far from its
// operator: whenever the operator, the link or the program goes away, nothing it asked
// for may stay keyed or key again later.
#pragma once

// The one release, used by Close, Exit and a RemoteSide whose link is lost or silent:
// the playing message stops first (no byte of it can follow), then the keyer is told
// tune off, pause off, paddle state 0, clear (its queue and the backlog emptied) and PTT
// off, before any other command. The Tune and Pause buttons read "Tune" and "Pause" again.
void station_release_key();

// Tune off at this station's keyer (its operator's, or the peer's PEER_TUNE 0).
void station_tune_off();

// Clear at this station (its operator's, or the peer's PEER_CLEAR where it obeys it): the
// keyer's queue, the PTT it switched on and the paddle contact the peer holds are let go,
// and stamped contacts waiting to be played are dropped.
void station_clear_key();
