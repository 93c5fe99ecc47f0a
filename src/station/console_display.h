// What the main window shows of the operator's controls, each written in one place: the
// speed in the WPM edit, the Tune and Pause buttons with the flags they stand for, and
// whether the text path can take another character (the console, the relay, the release
// and the message player all ask and show these).
#pragma once

// The WPM edit shows `wpm`.
void show_speed(unsigned wpm);

// Tune on (the key held down): the button reads "Off", else "Tune"; station.tune_on
// follows.
void show_tune(bool on);

// Paused: the button reads "Go", else "Pause"; station.pause_on follows.
void show_pause(bool on);

// Nonzero while the text path cannot take another character: the peer's keyer reported
// a nearly full buffer while linked, else the local queue is full (or no keyer attached).
int sender_busy();
