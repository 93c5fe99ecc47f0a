// The program's own handles, for the Win32 layer only: its instance and window, the
// keyer's COM port and the keyer loops' events and threads, and the datagram repeats'
// wake-up, in one record. One instance for the whole run; nothing resets it.
#pragma once

#include <windows.h>

#include <atomic>

struct Win32Handles {
    // Set at start-up by WinMain and the main dialog's WM_INITDIALOG (window thread).
    HINSTANCE program_instance = nullptr;
    HWND main_window = nullptr;
    HWND typing_pane = nullptr;
    DWORD window_thread_id = 0;

    // The keyer's COM port: INVALID_HANDLE_VALUE while the port is closed.
    HANDLE keyer_port = INVALID_HANDLE_VALUE;

    // The keyer loops' events are made at the first attach and live as long as the
    // program: a message thread or the reader may signal one at any moment, also while
    // detach runs, and a closed handle (which the system may already have handed out
    // again) must never be signalled. Each attach starts them non-signalled.
    std::atomic<HANDLE> keyer_wake_event{nullptr};   // auto-reset: a request pass is due
    std::atomic<HANDLE> keyer_nudge_event{nullptr};  // auto-reset: the drain condition may have changed
    HANDLE keyer_stop_event = nullptr;               // manual-reset: the reader ends
    // Signalled by detach when the writer's transfer does not end (a keyer that stopped
    // reading): the writer's transfers give up on it. Null before the first attach.
    HANDLE keyer_abort_event = nullptr;
    HANDLE keyer_writer_thread = nullptr;
    HANDLE keyer_reader_thread = nullptr;

    // Wakes the datagram path's repeat thread (made with it, at the first repeat).
    HANDLE datagram_repeat_wake = nullptr;
};

extern Win32Handles win32_handles;

// The main window's private message that carries a pane edit from another thread.
inline constexpr UINT WM_PANE_EDIT = WM_APP + 1;
void pane_edit_from_other_thread(LPARAM edit);

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK about_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
