// The setup dialog's procedure: copies the controls into a SetupForm and back, probes
// the COM ports and shows the boxes Done asks for. The rules are in setup_form.cpp and
// setup_done.cpp.
#include "windows/setup_dialog_win32.h"

#include "windows/win32_handles.h"
#include "resources/resource_ids.h"
#include "station/setup_form.h"
#include "settings/setup_ports.h"
#include "windows/rules/com_port_rules.h"
#include "windows/rules/control_ids.h"

namespace {

// The one form of the open dialog; large, so it lives outside the stack.
SetupForm form;

// A parameter box has no owner, so the dialog stays live while it is up; a second
// "Done" meanwhile must not run Done inside the first one.
bool done_running = false;

HWND control(HWND dialog, int id) { return GetDlgItem(dialog, id); }
HWND control(HWND dialog, SetupField field) { return GetDlgItem(dialog, setup_control(field)); }

// Entries go in by array order, and N comes from the array itself. The form stores a list's choice
// as a position, so reordering an array changes what a stored position means.
template <std::size_t N>
void fill_list(HWND dialog, int id, const char* const (&entries)[N]) {
    for (const char* entry : entries)
        SendMessageA(control(dialog, id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
}

// COM1 to COM32: a port is offered when it opens, or when it exists but is busy.
void probe_ports(HWND dialog) {
    // Emptied first, since the loop below adds every usable port anew each time the dialog opens.
    setup_ports_clear();
    for (int n = 1; n <= setup_port_max; ++n) {
        char name[16];
        setup_port_device_name(n, name, sizeof name);
        const HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool opened = port != INVALID_HANDLE_VALUE;
        const DWORD error = opened ? 0 : GetLastError();
        if (opened) CloseHandle(port);
        if (!setup_port_usable(opened, error)) continue;
        // The port record and the visible list grow together, in the same order: if only COM3 and
        // COM7 are usable, they are the first and second in both.
        setup_ports_add(n);
        char entry[16];
        setup_port_entry(n, entry, sizeof entry);
        SendMessageA(control(dialog, IDC_SETUP_COM_PORT), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
}

// Takes the whole dialog into the form through the binding tables, which pair each field with a
// member pointer; a field missing from its table is not copied.
void read_form(HWND dialog) {
    for (const SetupTextBinding& text : setup_text_bindings) {
        char* value = form.*text.value;
        // Emptied first, so that a failed read leaves no text from an earlier pass.
        value[0] = 0;
        GetDlgItemTextA(dialog, setup_control(text.field), value, static_cast<int>(setup_text_size));
    }
    for (const SetupCheckBinding& check : setup_check_bindings)
        form.*check.value = IsDlgButtonChecked(dialog, setup_control(check.field)) == BST_CHECKED;
    // CB_GETCURSEL gives -1 when nothing is selected, so the form can hold -1; write_form passes
    // it back, which clears the selection.
    for (const SetupListBinding& list : setup_list_bindings)
        form.*list.value = static_cast<int>(SendMessageA(control(dialog, list.field), CB_GETCURSEL, 0, 0));
    for (int index = 0; index < setup_field_count; ++index) {
        const HWND item = control(dialog, static_cast<SetupField>(index));
        // A field without a control in the dialog counts as enabled.
        form.enabled[index] = item == nullptr || IsWindowEnabled(item);
    }
}

void write_enabled_states(HWND dialog) {
    for (int index = 0; index < setup_field_count; ++index) {
        const HWND item = control(dialog, static_cast<SetupField>(index));
        if (item != nullptr) EnableWindow(item, form.enabled[index]);
    }
}

void write_form(HWND dialog) {
    for (const SetupTextBinding& text : setup_text_bindings)
        SetDlgItemTextA(dialog, setup_control(text.field), form.*text.value);
    for (const SetupCheckBinding& check : setup_check_bindings)
        CheckDlgButton(dialog, setup_control(check.field), form.*check.value ? BST_CHECKED : BST_UNCHECKED);
    for (const SetupListBinding& list : setup_list_bindings)
        SendMessageA(control(dialog, list.field), CB_SETCURSEL, static_cast<WPARAM>(form.*list.value), 0);
    write_enabled_states(dialog);
}

// The lists are filled before write_form, because CB_SETCURSEL can only select an entry that
// already exists.
void initialise(HWND dialog) {
    probe_ports(dialog);
    fill_list(dialog, IDC_SETUP_CW_MODE, setup_cw_mode_entries);
    fill_list(dialog, IDC_SETUP_PADDLE_HANG, setup_paddle_hang_entries);
    fill_list(dialog, IDC_SETUP_SIDETONE, setup_sidetone_entries);
    fill_list(dialog, IDC_SETUP_ROLE, setup_role_entries);
    setup_open(form);
    write_form(dialog);
}

// Reads the controls, lets setup_done judge the form, then shows its messages one after another,
// each waiting for an answer. Only enabled states go back to the screen, so what the user typed
// stays as it is.
void done(HWND dialog) {
    if (done_running) return;
    done_running = true;
    read_form(dialog);
    const SetupDoneResult result = setup_done(form);
    for (int i = 0; i < result.message_count; ++i) {
        const SetupMessage& box = result.messages[i];
        MessageBoxA(nullptr, box.text, setup_error_caption, MB_OK | (box.warning_icon ? MB_ICONWARNING : 0));
    }
    // Written after the last box: while a box was up, control_changed may have run on the same
    // form, and the states shown are those it holds now.
    write_enabled_states(dialog);
    done_running = false;
    // 1 marks a close through Done, 0 one through Cancel or the close box.
    if (result.close) EndDialog(dialog, 1);
}

// The whole form is read again first, so that setup_control_changed sees the present state of
// every bound control and not only of the one that changed. Controls that map to no field are
// ignored.
void control_changed(HWND dialog, int id) {
    SetupField field;
    if (!setup_field_of_control(id, field)) return;
    read_form(dialog);
    setup_control_changed(form, field);
    write_enabled_states(dialog);
}

}  // namespace

INT_PTR CALLBACK setup_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog);
        // TRUE lets the system give the focus to the first control.
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int notification = HIWORD(wparam);
        switch (id) {
        case IDC_SETUP_CANCEL: EndDialog(dialog, 0); return TRUE;
        case IDC_SETUP_DONE: done(dialog); return TRUE;
        case IDC_SETUP_NET_OFF:
        case IDC_SETUP_NET_CLIENT:
        case IDC_SETUP_NET_SERVER:
        case IDC_SETUP_KEYER_ON:
        case IDC_SETUP_ADDRESS_OVERRIDE:
            // The same control also sends other notifications; only a real click may run the
            // rules.
            if (notification == BN_CLICKED) control_changed(dialog, id);
            return TRUE;
        case IDC_SETUP_ROLE:
            // When CBN_SELCHANGE arrives, CB_GETCURSEL already gives the new choice, so read_form
            // picks it up.
            if (notification == CBN_SELCHANGE) control_changed(dialog, id);
            return TRUE;
        // Edits in other controls need no handling here: their contents are fetched by the next
        // read_form.
        default: return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// The dialog's result is dropped. The form and done_running are shared by the file, so only one
// such dialog can be open at a time.
void setup_dialog_run(HWND owner) {
    DialogBoxParamA(win32_handles.program_instance, MAKEINTRESOURCEA(IDD_SETUP), owner, setup_dialog_proc, 0);
}
