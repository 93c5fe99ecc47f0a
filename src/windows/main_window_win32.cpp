// The main window's side of what the station code asks of it (station/main_window.h).
// Any thread may call these: the keyer reader and the message sender update the
// window too. A pane edit takes several messages (find the end, select, replace), so
// edits from other threads are carried out whole on the window thread, where they
// cannot interleave with the operator's own typing.
#include "station/main_window.h"

#include "station/pane_bound.h"
#include "windows/win32_handles.h"
#include "resources/resource_ids.h"

#include <cstring>

HWND main_window;
HWND typing_pane;
DWORD window_thread_id;

namespace {

HWND pane(int id) { return GetDlgItem(main_window, id); }

}  // namespace

void window_set_text(int id, const char* text) { SetDlgItemTextA(main_window, id, text); }

std::size_t window_get_text(int id, char* out, std::size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    return GetDlgItemTextA(main_window, id, out, static_cast<int>(size));
}

void window_enable(int id, bool enabled) { EnableWindow(GetDlgItem(main_window, id), enabled); }

namespace {

enum class PaneChange { append, remove_last, clear };

struct PaneEdit {
    PaneChange change;
    int id;
    const char* text;
};

void edit_pane_now(const PaneEdit& edit) {
    const HWND control = pane(edit.id);
    int length = GetWindowTextLengthA(control);
    switch (edit.change) {
    case PaneChange::append: {
        const int drop = pane_cut(length, static_cast<int>(std::strlen(edit.text)));
        if (drop > 0) {
            SendMessageA(control, EM_SETSEL, 0, drop);
            SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
            length = GetWindowTextLengthA(control);
        }
        SendMessageA(control, EM_SETSEL, length, length);
        SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(edit.text));
        break;
    }
    case PaneChange::remove_last:
        if (length == 0) return;
        SendMessageA(control, EM_SETSEL, length - 1, length);
        SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
        break;
    case PaneChange::clear:
        SendMessageA(control, EM_SETSEL, 0, -1);
        SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
        break;
    }
}

void edit_pane(const PaneEdit& edit) {
    if (GetCurrentThreadId() == window_thread_id)
        edit_pane_now(edit);
    else
        SendMessageA(main_window, WM_PANE_EDIT, 0, reinterpret_cast<LPARAM>(&edit));
}

}  // namespace

void pane_edit_from_other_thread(LPARAM edit) { edit_pane_now(*reinterpret_cast<const PaneEdit*>(edit)); }

void pane_append(int id, const char* text) { edit_pane({PaneChange::append, id, text}); }

void pane_remove_last(int id) { edit_pane({PaneChange::remove_last, id, nullptr}); }

void pane_clear(int id) { edit_pane({PaneChange::clear, id, nullptr}); }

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

std::uint64_t clock_us() {
    // The performance counter: on every Windows this program runs on (GetTickCount64 is
    // missing on XP, and GetTickCount wraps after 49 days).
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

std::uint64_t clock_ms() { return clock_us() / 1000; }
