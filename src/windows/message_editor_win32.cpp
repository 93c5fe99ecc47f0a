// The message editor's dialog procedure: the window side of message_memories.h.
#include "windows/message_editor_win32.h"

#include "windows/win32_handles.h"
#include "station/message_memories.h"
#include "station/station_state.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "windows/rules/control_ids.h"

#include <cstring>
#include <string>

namespace {

void show_stored_text(HWND dialog) {
    // Never beyond the field: a file from elsewhere may hold a text without its zero.
    const std::string text(station.editor_text, strnlen(station.editor_text, settings_text_size));
    const HWND edit = GetDlgItem(dialog, IDC_EDITOR_TEXT);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string item_text(HWND dialog, int id) {
    const HWND item = GetDlgItem(dialog, id);
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(item)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(item, text.data(), static_cast<int>(text.size()))));
    return text;
}

void command(HWND dialog, int id) {
    EditorInsert button;
    if (editor_insert_of_button(id, button)) {
        char insertion[24];
        editor_insertion(button, item_text(dialog, IDC_EDITOR_ARGUMENT).c_str(), insertion, sizeof insertion);
        SendDlgItemMessageA(dialog, IDC_EDITOR_TEXT, EM_REPLACESEL, TRUE,
                            reinterpret_cast<LPARAM>(insertion));
        return;
    }
    switch (id) {
    case IDC_EDITOR_RESTORE: show_stored_text(dialog); break;
    case IDC_EDITOR_SAVE:
        editor_save(item_text(dialog, IDC_EDITOR_TEXT).c_str());
        EndDialog(dialog, 1);
        break;
    case IDC_EDITOR_CANCEL: EndDialog(dialog, 0); break;
    default: break;  // Enter and Esc (commands 1 and 2) among them: nothing
    }
}

INT_PTR CALLBACK message_editor_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        char label[24];
        editor_init(label, sizeof label);
        show_stored_text(dialog);
        SetDlgItemTextA(dialog, IDC_EDITOR_LABEL, label);
        SetFocus(GetDlgItem(dialog, IDC_EDITOR_TEXT));
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        command(dialog, LOWORD(wparam));
        return TRUE;
    case WM_SYSCOMMAND:
        // The close box (and the system menu's Close) end the editor, storing nothing.
        if ((wparam & 0xFFF0) != SC_CLOSE) return FALSE;
        EndDialog(dialog, 0);
        return TRUE;
    case WM_CLOSE:
        // Esc in the several-line text edit asks the dialog to close; Esc does nothing here.
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void message_editor_run(HWND owner, int n) {
    station.editor_message_number = n;
    DialogBoxParamA(win32_handles.program_instance, MAKEINTRESOURCEA(IDD_MESSAGE_EDITOR), owner, message_editor_proc, 0);
}
