// The main window's side of what the station tells its front end (station/view.h): each
// meaning is shown in its control (windows/rules/control_ids.h).
// Any thread may call these: the keyer reader and the message sender update the
// window too. A pane edit takes several messages (find the end, select, replace), so
// edits from other threads are carried out whole on the window thread, where they
// cannot interleave with the operator's own typing.
#include "station/view.h"

#include "station/pane_bound.h"
#include "windows/win32_handles.h"
#include "windows/rules/control_ids.h"

#include <cstring>

namespace {

HWND control_of(Shown what) { return GetDlgItem(win32_handles.main_window, main_window_control(what)); }

}  // namespace

void view_show(Shown what, const char* text) { SetDlgItemTextA(win32_handles.main_window, main_window_control(what), text); }

std::size_t view_read(Shown what, char* out, std::size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    return GetDlgItemTextA(win32_handles.main_window, main_window_control(what), out, static_cast<int>(size));
}

void view_enable(Shown what, bool enabled) { EnableWindow(control_of(what), enabled); }

namespace {

enum class PaneChange { append, remove_last, clear };

struct PaneEdit {
    PaneChange change;
    Shown pane;
    const char* text;
};

void edit_pane_now(const PaneEdit& edit) {
    const HWND control = control_of(edit.pane);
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
    if (GetCurrentThreadId() == win32_handles.window_thread_id)
        edit_pane_now(edit);
    else
        SendMessageA(win32_handles.main_window, WM_PANE_EDIT, 0, reinterpret_cast<LPARAM>(&edit));
}

}  // namespace

void pane_edit_from_other_thread(LPARAM edit) { edit_pane_now(*reinterpret_cast<const PaneEdit*>(edit)); }

void view_append(Shown pane, const char* text) { edit_pane({PaneChange::append, pane, text}); }

void view_remove_last(Shown pane) { edit_pane({PaneChange::remove_last, pane, nullptr}); }

void view_clear(Shown pane) { edit_pane({PaneChange::clear, pane, nullptr}); }

void focus_typing_pane() {
    // Focus belongs to the window thread; other threads ask it by message.
    if (GetCurrentThreadId() == win32_handles.window_thread_id)
        SetFocus(win32_handles.typing_pane);
    else
        PostMessageA(win32_handles.main_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(win32_handles.typing_pane), TRUE);
}

void message_box(const char* text, const char* caption, BoxOwner owner) {
    MessageBoxA(owner == BoxOwner::main_window ? win32_handles.main_window : nullptr, text, caption,
                MB_OK | MB_ICONEXCLAMATION);
}
