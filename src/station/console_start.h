// The main window controller's station actions: initialisation, Open and Close.
#pragma once

// As the main window is made, the part before the timer starts: settings, WPM edit,
// link flags and the initial status texts. False when the config file could not be read:
// the program then ends at once (exit code 0).
bool console_init();

// As the main window is made, the last step: the Open action at start-up when the
// settings ask for it.
void console_open_at_startup();

// The Open action. Returns 1 on success, 0 after writing the reason into the connect log.
int station_open();

// The Close action: save, detach the keyer, close the link.
void station_close();

// Exit and the window's close box: let go of the key, then close the connection that
// carries the packets. The window then ends.
void station_exit();

// A logoff or shutdown asks whether the program may end: the system may end the process
// without any further message, so the key is let go (and on the line) now. The station
// goes on as it was if the session does not end after all.
void station_session_ending();

// Open or Close, chosen from the flags (never from the button's text).
void open_close_command();
