// The entry point: version gate, config path, window class, then the main window.
#include "station/station_state.h"
#include "settings/settings.h"
#include "windows/rules/startup_rules.h"
#include "windows/win32_handles.h"
#include "resources/resource_ids.h"

#include <commctrl.h>
#include <cstdio>

Win32Handles win32_handles;

namespace {

// GetVersionExA is what tells a program without a compatibility manifest the version
// it is allowed to see, which is the version the gate is about.
bool read_windows_version(DWORD& major, DWORD& minor) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) return false;
#pragma GCC diagnostic pop
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    return true;
}

// The main window is a dialog of its own class: a copy of the system dialog class
// that carries the program's icon.
bool register_main_class() {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    if (!GetClassInfoExA(nullptr, MAKEINTATOM(0x8002), &window_class)) return false;
    window_class.hInstance = win32_handles.program_instance;
    window_class.hIcon = LoadIconA(win32_handles.program_instance, MAKEINTRESOURCEA(IDI_LONVAR));
    window_class.lpszClassName = "LonvarClass";
    return RegisterClassExA(&window_class) != 0;
}

// One program per config file: a second one on the same file would open the same COM
// port, and whichever closed last would overwrite what the other saved. The mutex is
// named after the file as Windows names it (its long name: a short 8.3 spelling of the
// folder is the same folder); the handle stays open for the life of the process.
bool another_runs_on(const char* exe_path) {
    char long_exe[MAX_PATH];
    const DWORD length = GetLongPathNameA(exe_path, long_exe, sizeof long_exe);
    char file[config_path_size];
    if (length == 0 || length >= sizeof long_exe || !config_path_from_exe(long_exe, file, sizeof file))
        std::snprintf(file, sizeof file, "%s", settings_state.config_path);
    char name[64];
    single_instance_name(file, name, sizeof name);
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    return mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    win32_handles.program_instance = instance;

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    DWORD major = 0, minor = 0;
    if (!read_windows_version(major, minor) || !os_name_for(major, minor, station.os_name)) {
        MessageBoxA(nullptr, "Sorry, WinXP or higher is required.", "Error", MB_OK | MB_ICONWARNING);
        return 0;
    }

    // A cut path would put the config file somewhere else: refuse rather than guess.
    static_assert(config_path_size >= MAX_PATH, "any path the system hands out fits the config path");
    char exe_path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe_path, sizeof exe_path);
    if (length == 0 || length >= sizeof exe_path ||
        !config_path_from_exe(exe_path, settings_state.config_path, sizeof settings_state.config_path)) {
        MessageBoxA(nullptr, "The program's folder path is too long for its config file.", "Error",
                    MB_OK | MB_ICONWARNING);
        return 0;
    }

    // Before the config file is read or written and before the COM port is opened.
    if (another_runs_on(exe_path)) {
        MessageBoxA(nullptr, "Lonvar is already running from this folder.", "Error", MB_OK | MB_ICONWARNING);
        return 0;
    }

    if (!register_main_class()) return 0;

    const INT_PTR result =
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, main_dialog_proc, 0);
    return result == -1 ? 0 : static_cast<int>(result);
}
