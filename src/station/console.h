// The operator's console: the typed-character path, backspace, the WPM edit and its
// speed arrows, and the Tune, Pause and Clear buttons.
//
// Every handler asks first whether a peer is connected: the operator's action then goes
// to the peer station as a packet, otherwise to the local keyer as a request. These run
// on the window thread; main_dialog_win32.cpp turns the window's messages into calls.
#pragma once

#include "messages/token_decoder.h"  // upper_case

#include <cstdint>

// A character message of the main window (the typing pane hands every key here);
// `code` is the low byte of its wParam.
void console_char(std::uint8_t code);

// Enter in the WPM edit: apply the typed speed when it lies within the limits, else
// put the current speed back. The focus then returns to the typing pane.
void console_wpm_enter();

// A notification of the speed arrows; `code` is the low word of its wParam
// (0 up, 1 down, anything else leaves the speed as it is but still sends it).
void console_speed_arrow(unsigned code);

// The Tune, Pause and Clear buttons.
void console_tune();
void console_pause();
void console_clear();

// The speed limits of the WPM edit and the arrows, both inclusive.
int speed_min();
int speed_max();

// The text of an edit read as an unsigned decimal number: 0 when it is not one
// (empty, a sign or any other character, or too large for 32 bits).
std::uint32_t read_unsigned(const char* text);
