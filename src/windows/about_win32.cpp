// The About box: title, version with the build's time and date, and the Windows version.
#include "station/station_state.h"
#include "windows/rules/startup_rules.h"
#include "windows/win32_handles.h"
#include "resources/resource_ids.h"

#include <cstdio>

INT_PTR CALLBACK about_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemTextA(window, IDC_ABOUT_TITLE, "Lonvar - Internet Capable ZT");
        char line[64];
        about_version_line(__TIME__, __DATE__, line, sizeof line);
        SetDlgItemTextA(window, IDC_ABOUT_VERSION, line);
        std::snprintf(line, sizeof line, "Operating System is %s", station.os_name);
        SetDlgItemTextA(window, IDC_ABOUT_OS, line);
        return TRUE;
    }
    case WM_COMMAND:
        // Only the OK button ends the box; Escape (command 2) is ignored.
        if (wparam != IDOK) return FALSE;
        EndDialog(window, 1);
        return TRUE;
    case WM_CLOSE:
        EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
