// What the station code asks of the main window and of the operator's screen.
//
// The station code never touches a window itself: it names a control by its id
// (resources/resource_ids.h) and these calls carry the wish out. The program defines
// them in main_window_win32.cpp; the native tests link a fake that records every call.
// Every call may come from any thread (the keyer reader and the message sender
// update the window too).
#pragma once

#include <cstddef>
#include <cstdint>

// Replace the text of control `id` of the main window.
void window_set_text(int id, const char* text);

// Copy the text of control `id` into `out` (always zero-terminated); returns its length.
std::size_t window_get_text(int id, char* out, std::size_t size);

// Enable or disable control `id`.
void window_enable(int id, bool enabled);

// Append `text` at the end of a text pane (the echo line or the typing pane).
void pane_append(int id, const char* text);

// Remove the last character of a text pane; nothing when the pane is empty.
void pane_remove_last(int id);

// Empty a text pane.
void pane_clear(int id);

// Put the keyboard focus on the typing pane.
void focus_typing_pane();

// Who owns a message box: the main window, or nobody (the box then stands alone).
enum class BoxOwner { main_window, none };

// Show a modal message box with an OK button and a warning or error icon; returns
// when the operator has closed it.
void message_box(const char* text, const char* caption, BoxOwner owner);

// Block the calling thread for `ms` milliseconds.
void sleep_ms(unsigned ms);

// Milliseconds of a clock that only runs forward (never the wall clock): the link's
// silence and keep-alive deadlines are measured on it.
std::uint64_t clock_ms();
// The same clock in microseconds: paddle contacts are stamped and played out on it.
std::uint64_t clock_us();
