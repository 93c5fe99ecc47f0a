// The setup dialog (1002), run from the main window's "Setup" button.
#pragma once

#include <windows.h>

// Runs the dialog modally with `owner` as its owner; returns when it closes.
void setup_dialog_run(HWND owner);

INT_PTR CALLBACK setup_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
