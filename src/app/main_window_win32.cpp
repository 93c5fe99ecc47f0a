// The main window's side of what the station code asks of it (app/main_window.h).
// Any thread may call these: the keyer reader and the message sender update the
// window too, and the edit controls serialise the messages on the window thread.
#include "app/main_window.h"

#include "app/win32_handles.h"
#include "resources/resource_ids.h"

#include <cstring>

HWND main_window;
HWND typing_pane;
DWORD window_thread_id;

namespace {

// The panes are bounded so that a long session never slows them down or hits the
// edit control's own limit: past the limit the oldest text goes, in one large cut
// rather than a character at a time.
constexpr int pane_limit = 30000;
constexpr int pane_keep = 20000;

HWND pane(int id) { return GetDlgItem(main_window, id); }

}  // namespace

void window_set_text(int id, const char* text) { SetDlgItemTextA(main_window, id, text); }

std::size_t window_get_text(int id, char* out, std::size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    return GetDlgItemTextA(main_window, id, out, static_cast<int>(size));
}

void window_enable(int id, bool enabled) { EnableWindow(GetDlgItem(main_window, id), enabled); }

void pane_append(int id, const char* text) {
    const HWND edit = pane(id);
    int length = GetWindowTextLengthA(edit);
    const int adding = static_cast<int>(std::strlen(text));
    if (length + adding > pane_limit) {
        const int drop = length + adding - pane_keep < length ? length + adding - pane_keep : length;
        SendMessageA(edit, EM_SETSEL, 0, drop);
        SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
        length = GetWindowTextLengthA(edit);
    }
    SendMessageA(edit, EM_SETSEL, length, length);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void pane_remove_last(int id) {
    const HWND edit = pane(id);
    const int length = GetWindowTextLengthA(edit);
    if (length == 0) return;
    SendMessageA(edit, EM_SETSEL, length - 1, length);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void pane_clear(int id) {
    const HWND edit = pane(id);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void focus_typing_pane() {
    // Focus belongs to the window thread; other threads ask it by message.
    if (GetCurrentThreadId() == window_thread_id)
        SetFocus(typing_pane);
    else
        PostMessageA(main_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(typing_pane), TRUE);
}

void message_box(const char* text, const char* caption, BoxOwner owner) {
    MessageBoxA(owner == BoxOwner::main_window ? main_window : nullptr, text, caption,
                MB_OK | MB_ICONEXCLAMATION);
}

void sleep_ms(unsigned ms) { Sleep(ms); }
