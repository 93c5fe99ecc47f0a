// The program's own window handles, for the Win32 layer only.
#pragma once

#include <windows.h>

extern HINSTANCE program_instance;
extern HWND main_window;
extern HWND typing_pane;
extern DWORD window_thread_id;

// The main window's private message that carries a pane edit from another thread.
inline constexpr UINT WM_PANE_EDIT = WM_APP + 1;
void pane_edit_from_other_thread(LPARAM edit);

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK about_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
