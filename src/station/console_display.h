// What the main window shows of the operator's controls, each written in one place: the
// speed in the WPM edit, the Tune and Pause buttons with the flags they stand for (the
// console, the relay, the release and the message player all show these).
#pragma once

// The WPM edit shows `wpm`.
void show_speed(unsigned wpm);

// Tune on (the key held down): the button reads "Off", else "Tune"; station.tune_on
// follows.
void show_tune(bool on);

// Paused: the button reads "Go", else "Pause"; station.pause_on follows.
void show_pause(bool on);
