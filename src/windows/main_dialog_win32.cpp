// The main window's dialog procedure: initialisation, the dispatch of its messages,
// and the subclassed panes that keep typing under the program's control.
#include "station/console.h"
#include "station/station_state.h"
#include "station/console_start.h"
#include "windows/win32_handles.h"
#include "windows/keyer_replug_win32.h"
#include "windows/message_editor_win32.h"
#include "station/message_memories.h"
#include "station/link/client_relink.h"
#include "station/link/link.h"
#include "station/link/link_key_setup.h"
#include "station/view.h"
#include "peer/link_key.h"
#include "settings/settings.h"
#include "resources/resource_ids.h"
#include "windows/setup_dialog_win32.h"
#include "windows/rules/control_ids.h"
#include "windows/rules/winsock_rules.h"

namespace {

// The nine subclassed controls and the procedures they had before.
struct Subclass {
    int id;
    WNDPROC procedure;
    WNDPROC previous;
};

LRESULT CALLBACK echo_line_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK typing_pane_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK wpm_edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK message_button_proc(HWND, UINT, WPARAM, LPARAM);

Subclass subclasses[] = {
    {IDC_ECHO_LINE, echo_line_proc, nullptr},
    {IDC_TYPING_PANE, typing_pane_proc, nullptr},
    {IDC_WPM_EDIT, wpm_edit_proc, nullptr},
    {IDC_M1, message_button_proc, nullptr},
    {IDC_M2, message_button_proc, nullptr},
    {IDC_M3, message_button_proc, nullptr},
    {IDC_M4, message_button_proc, nullptr},
    {IDC_M5, message_button_proc, nullptr},
    {IDC_M6, message_button_proc, nullptr},
};

LRESULT call_previous(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    const int id = GetDlgCtrlID(control);
    for (const Subclass& entry : subclasses)
        if (entry.id == id) return CallWindowProcA(entry.previous, control, message, wparam, lparam);
    return DefWindowProcA(control, message, wparam, lparam);
}

// The echo line shows what the keyer keyed; it never takes the focus or a key.
LRESULT CALLBACK echo_line_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) {
        SetFocus(win32_handles.typing_pane);
        return 0;
    }
    if (message == WM_CHAR) return 0;
    return call_previous(control, message, wparam, lparam);
}

// Every character typed into the pane goes to the main window, which decides what the
// pane shows; the edit control itself never inserts one.
// A multi-line edit inside a dialog closes the dialog on the Escape key; in the main
// window that would end the program on a key an operator presses without a thought.
bool is_escape_key(UINT message, WPARAM wparam) { return message == WM_KEYDOWN && wparam == VK_ESCAPE; }

LRESULT CALLBACK typing_pane_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR) {
        SendMessageA(win32_handles.main_window, WM_CHAR, wparam, 0);
        return 0;
    }
    if (is_escape_key(message, wparam)) return 0;
    return call_previous(control, message, wparam, lparam);
}

// Enter in the WPM edit applies the speed; every other key edits as usual.
LRESULT CALLBACK wpm_edit_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR && wparam == 13) {
        console_wpm_enter();
        return 0;
    }
    if (is_escape_key(message, wparam)) return 0;
    return call_previous(control, message, wparam, lparam);
}

// A right click on a message button opens the editor for its message; left clicks
// stay ordinary button clicks and reach the main window as commands.
LRESULT CALLBACK message_button_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_RBUTTONDOWN) {
        message_editor_run(GetAncestor(control, GA_ROOT), message_number_of_button(GetDlgCtrlID(control)));
        return 0;
    }
    return call_previous(control, message, wparam, lparam);
}

void subclass_controls(HWND window) {
    for (Subclass& entry : subclasses) {
        const HWND control = GetDlgItem(window, entry.id);
        entry.previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.procedure)));
    }
}

// Timer 1 is the 2-second keep-alive: the link's, and the look at a failing keyer port.
// Timer 2 runs the link's short deadlines (link_pace_tick) while a peer is connected or
// proves the key, or anything transmits, and only then: an idle station wakes no more
// often than before. Timer 3 runs while a
// Client's next try at its lost link is planned.
constexpr UINT_PTR keepalive_timer = 1;
constexpr UINT_PTR pace_timer = 2;
constexpr UINT_PTR relink_timer = 3;
constexpr UINT relink_tick_ms = 250;
bool pace_timer_running = false;
bool relink_timer_running = false;

void keep_timer(HWND window, UINT_PTR id, UINT ms, bool wanted, bool& running) {
    if (wanted == running) return;
    if (wanted)
        SetTimer(window, id, ms, nullptr);
    else
        KillTimer(window, id);
    running = wanted;
}

void follow_link(HWND window) {
    client_relink_tick();
    keep_timer(window, pace_timer, link_pace_ms, link_pace_wanted(), pace_timer_running);
    keep_timer(window, relink_timer, relink_tick_ms, client_relink_planned(), relink_timer_running);
}

// The link key beside the config file: said once at start-up, and a key file that cannot
// be used keeps the link closed (Open says so again).
void say_link_key() {
    switch (link_key_setup(link_key_path_beside(settings_state.config_path))) {
    case LinkKeySetup::none: break;
    case LinkKeySetup::keyed:
        log_append("Link key loaded: only a station with the same key may link.\r\n");
        break;
    case LinkKeySetup::blocked:
        log_append(("Error: " + station.link_key_problem + ". The link stays closed.\r\n").c_str());
        break;
    }
}

void initialise(HWND window) {
    // The handles first: loading the settings may already need an owner for its box.
    win32_handles.main_window = window;
    win32_handles.typing_pane = GetDlgItem(window, IDC_TYPING_PANE);
    win32_handles.window_thread_id = GetCurrentThreadId();
    subclass_controls(window);
    if (!console_init()) {
        EndDialog(window, 0);
        return;
    }
    say_link_key();
    station.client_relink.offered = true;
    SetTimer(window, keepalive_timer, 2000, nullptr);
    console_open_at_startup();
}

void timer(HWND window, UINT_PTR id) {
    if (id == keepalive_timer) {
        link_keepalive_tick();
        keyer_replug_tick();
    }
    if (id == pace_timer) link_pace_tick();
    follow_link(window);
}

void exit_command(HWND window) {
    station_exit();
    EndDialog(window, 0);
}

void about_box(HWND window) {
    DialogBoxParamA(win32_handles.program_instance, MAKEINTRESOURCEA(IDD_ABOUT), window, about_dialog_proc, 0);
    SetFocus(win32_handles.typing_pane);
}

void command(HWND window, int id) {
    if (const int n = message_number_of_button(id); n != 0) {
        message_click(n);
        return;
    }
    switch (id) {
    case IDC_TUNE: console_tune(); break;
    case IDC_PAUSE: console_pause(); break;
    case IDC_CLEAR: console_clear(); break;
    case IDC_OPEN_CLOSE: open_close_command(); break;
    case IDC_EXIT: exit_command(window); break;
    case IDC_SETUP: setup_dialog_run(window); SetFocus(win32_handles.typing_pane); break;
    default: break;  // Enter and Escape (commands 1 and 2) among them: nothing
    }
}

}  // namespace

INT_PTR CALLBACK main_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(window);
        return TRUE;
    case WM_SETFOCUS:
        SetFocus(win32_handles.typing_pane);
        return TRUE;
    case WM_SIZE:
        return TRUE;
    case WM_CLOSE:
        exit_command(window);
        return TRUE;
    case WM_QUERYENDSESSION:
        // Logoff or shutdown: the key goes up before anything may end the process; then
        // the answer is yes.
        station_session_ending();
        SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_ENDSESSION:
        // The session ends: the Exit path, as if the operator had clicked Exit.
        if (wparam != FALSE) exit_command(window);
        return TRUE;
    case WM_COMMAND:
        command(window, LOWORD(wparam));
        return TRUE;
    case WM_CHAR:
        console_char(static_cast<std::uint8_t>(wparam & 0xFF));
        return TRUE;
    case WM_VSCROLL:
        console_speed_arrow(LOWORD(wparam));
        return TRUE;
    case WM_TIMER:
        timer(window, wparam);
        return TRUE;
    case WM_RBUTTONDOWN:
        about_box(window);
        return TRUE;
    case WM_PANE_EDIT:
        pane_edit_from_other_thread(lparam);
        return TRUE;
    case WM_PEER_DATAGRAM:
        on_socket_event(net_event_datagram);
        follow_link(window);
        return TRUE;
    case WM_PEER_SOCKET: {
        const WinsockNotice notice = winsock_notice(static_cast<std::uint32_t>(lparam));
        const int handled = notice.known ? on_socket_event(notice.event, notice.error) : 1;
        follow_link(window);
        return handled;
    }
    default:
        return FALSE;
    }
}
