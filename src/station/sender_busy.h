// Whether the text path can take another character: the console, the relay, the release
// and the message player all ask before they send one.
#pragma once

// Nonzero while the text path cannot take another character: the peer's keyer reported
// a nearly full buffer while linked, else the local queue is full (or no keyer attached).
int sender_busy();
