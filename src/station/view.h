// What the station tells its front end, in its own words: the keyer's status is this,
// the link's is that, a letter came back on the echo line, message button 2 is pressed.
//
// The station never names a control. A front end shows each of these as it can: the
// Windows program fills the main window's controls (main_window_win32.cpp, through the
// one table of their ids in windows/rules/control_ids.cpp), lonvar-remote prints some of
// them on standard output (headless_window.cpp), and the native tests' fake records them
// by what they are.
// Every call may come from any thread (the keyer reader and the message sender report
// too).
#pragma once

#include <cstddef>

// What the main window shows, named for what it is.
enum class Shown : unsigned char {
    log,                // the typing pane: what the operator types, and the connect log between
    echo,               // the echo line: what the keyer sent back
    speed,              // the WPM edit: the speed in force, and what the operator typed there
    keyer_status,       // "Local Zentor Closed", "Local Zentor Port Failing", ...
    link_status,        // "No Network Connection", "Connected to server.", ...
    link_health,        // the timed paddle's figures while a link keys by time
    remote_version,     // the peer's keyer version
    remote_paddle,      // the contacts relayed to the peer ("L ", " R", "  ")
    busy,               // the keyer's busy indicator
    break_in,           // the break-in and wait indicator (one text for both)
    heartbeat,          // "+" on every other answer to a ping
    tune_button,        // "Tune", or "Off" while the key is held down
    pause_button,       // "Pause", or "Go" while paused
    open_close_button,  // "Open", or "Close" while the keyer or the link is open
    message_button_1,   // the labels of the message buttons the keyer's pushbuttons mark
    message_button_2,
    message_button_3,
    message_button_4,
};
inline constexpr int shown_count = static_cast<int>(Shown::message_button_4) + 1;

// ---- What each front end provides ----

// Show `text` in place of what `what` showed.
void view_show(Shown what, const char* text);
// Copy what `what` shows into `out` (always zero-terminated); returns its length.
std::size_t view_read(Shown what, char* out, std::size_t size);
// Let the operator use the control of `what`, or not.
void view_enable(Shown what, bool enabled);
// Add `text` at the end of a pane (Shown::log or Shown::echo).
void view_append(Shown pane, const char* text);
// Remove the last character of a pane; nothing when it is empty.
void view_remove_last(Shown pane);
// Empty a pane.
void view_clear(Shown pane);

// Put the keyboard focus where the operator types.
void focus_typing_pane();

// Who owns a message box: the main window, or nobody (the box then stands alone).
enum class BoxOwner { main_window, none };

// Show a modal message box with an OK button and a warning or error icon; returns
// when the operator has closed it.
void message_box(const char* text, const char* caption, BoxOwner owner);

// ---- The station's words for them ----

inline void log_append(const char* text) { view_append(Shown::log, text); }
inline void log_remove_last() { view_remove_last(Shown::log); }
inline void log_clear() { view_clear(Shown::log); }
inline void echo_append(const char* text) { view_append(Shown::echo, text); }

inline void show_keyer_status(const char* text) { view_show(Shown::keyer_status, text); }
inline void show_link_status(const char* text) { view_show(Shown::link_status, text); }
inline void show_link_health(const char* text) { view_show(Shown::link_health, text); }
inline void show_remote_version(const char* text) { view_show(Shown::remote_version, text); }
inline void show_remote_paddle(const char* text) { view_show(Shown::remote_paddle, text); }
inline void show_open_close(const char* label) { view_show(Shown::open_close_button, label); }

// The speed the WPM edit shows as text ("" while no speed is in force).
inline void show_speed_text(const char* text) { view_show(Shown::speed, text); }
// What the operator typed in the WPM edit.
inline std::size_t read_typed_speed(char* out, std::size_t size) { return view_read(Shown::speed, out, size); }
// The operator may type a speed, or not (no speed to type while the pot sets it).
inline void enable_speed_entry(bool enabled) { view_enable(Shown::speed, enabled); }

// Message button `number` (1 to 4) is labelled `label`.
inline void mark_message_button(int number, const char* label) {
    view_show(static_cast<Shown>(static_cast<int>(Shown::message_button_1) + number - 1), label);
}
