// The Windows layers' test program: its main thread is the window thread, and it owns a
// hidden window with a control for each thing the main window shows, under the main
// window's control ids, so that the view the layers report through is the program's own
// (main_window_win32.cpp).
#include "win32_fixture.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "station/station_state.h"
#include "windows/rules/control_ids.h"
#include "windows/win32_handles.h"

#include <vector>

// This program's handles, as WinMain's file holds the program's.
Win32Handles win32_handles;

namespace {

Shown shown(int n) { return static_cast<Shown>(n); }

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PANE_EDIT) {
        pane_edit_from_other_thread(lparam);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool make_test_window() {
    WNDCLASSA kind{};
    kind.lpfnWndProc = test_window_proc;
    kind.hInstance = GetModuleHandleA(nullptr);
    kind.lpszClassName = "LonvarLayerTests";
    if (RegisterClassA(&kind) == 0) return false;
    win32_handles.main_window = CreateWindowA(kind.lpszClassName, "Lonvar layer tests", WS_OVERLAPPEDWINDOW, 0, 0,
                                              400, 300, nullptr, nullptr, kind.hInstance, nullptr);
    if (win32_handles.main_window == nullptr) return false;
    for (int n = 0; n < shown_count; ++n) {
        const int id = main_window_control(shown(n));
        const HMENU control_id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
        const HWND control = CreateWindowA("EDIT", "", WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 300, 100,
                                           win32_handles.main_window, control_id, kind.hInstance, nullptr);
        if (control == nullptr) return false;
        SendMessageA(control, EM_SETLIMITTEXT, 0, 0);
        if (shown(n) == Shown::log) win32_handles.typing_pane = control;
    }
    win32_handles.window_thread_id = GetCurrentThreadId();
    return true;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, int seconds) {
    const DWORD started = GetTickCount();
    while (!done()) {
        if (GetTickCount() - started > static_cast<DWORD>(seconds) * 1000) return done();
        // Woken by any message for this thread, or after a short while to look again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    return true;
}

std::string shown_text(Shown what) {
    const HWND control = GetDlgItem(win32_handles.main_window, main_window_control(what));
    std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(control)) + 1);
    GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    return text.data();
}

void win32_test_reset() {
    if (keyer_link.attached != 0) keyer_detach();
    win32_calls = win32_real_calls;
    station_state_reset();
    for (int n = 0; n < shown_count; ++n) SetDlgItemTextA(win32_handles.main_window, main_window_control(shown(n)), "");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!make_test_window()) {
        std::fprintf(stderr, "win32_layer_tests: no test window (error %lu)\n", GetLastError());
        return 2;
    }
    return RUN_ALL_TESTS();
}
