// The message editor, dialog 1003, for the Win32 layer.
#pragma once

#include <windows.h>

// Run the editor modally for stored message n (1 to 6), owned by `owner`.
void message_editor_run(HWND owner, int n);
