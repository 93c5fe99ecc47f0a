// The setup dialog as the station sees it: a plain record of what every field of the
// dialog shows, and the rules that fill it from the settings, react to the operator's
// clicks and store it back (Done).
//
// The dialog procedure (setup_dialog_win32.cpp) only copies its controls into a
// SetupForm and back, through the field tables below and its own table of which control
// shows which field; every decision is made here.
#pragma once

#include "settings/settings_record.h"

#include <cstddef>
#include <cstdint>

// Room for any text an edit of the dialog holds; longer texts are cut.
inline constexpr std::size_t setup_text_size = 256;

// Every field of the dialog, in tab order: the edits, the check boxes and radio
// buttons, the drop-down lists (the tables below list them in this order).
enum class SetupField : unsigned char {
    ratio, key_comp, first_extension, sample, weight, lead_in, tail, farnsworth, max_wpm, min_wpm,
    host, tcp_port,
    open_at_startup, swap, autospace, ct_spacing, paddle_dog, paddle_echo, serial_echo,
    letter_paddle, paddle_only, pot_lock, remote_port1, remote_port2, remote_ptt, remote_tone,
    keyer_on, local_port1, local_port2, local_ptt, local_tone, net_off, net_client, net_server,
    address_override,
    cw_mode, paddle_hang, sidetone, com_port, role,
};
inline constexpr int setup_field_count = static_cast<int>(SetupField::role) + 1;

// List positions are those of the Win32 drop-down lists: -1 for no selection.
inline constexpr int setup_no_selection = -1;

struct SetupForm {
    // Edits, as typed.
    char weight[setup_text_size];
    char lead_in[setup_text_size];
    char tail[setup_text_size];
    char first_extension[setup_text_size];
    char key_comp[setup_text_size];
    char farnsworth[setup_text_size];
    char sample[setup_text_size];
    char ratio[setup_text_size];
    char max_wpm[setup_text_size];
    char min_wpm[setup_text_size];
    char host[setup_text_size];
    char tcp_port[setup_text_size];

    // Check boxes and radio buttons.
    bool open_at_startup;
    bool swap, autospace, ct_spacing, paddle_dog, paddle_echo, serial_echo, letter_paddle;
    bool paddle_only;
    bool pot_lock;
    bool remote_port1, remote_port2, remote_ptt, remote_tone;
    bool keyer_on;
    bool local_port1, local_port2, local_ptt, local_tone;
    bool net_off, net_client, net_server;
    bool address_override;

    // Drop-down list positions.
    int cw_mode;
    int paddle_hang;
    int sidetone;
    int com_port;
    int role;

    // Whether the operator may use each field, indexed by SetupField.
    bool enabled[setup_field_count];
};

bool& setup_enabled(SetupForm& form, SetupField field);
bool setup_enabled(const SetupForm& form, SetupField field);

// Each field and where the form keeps its value, in tab order.
struct SetupTextBinding {
    SetupField field;
    char (SetupForm::*value)[setup_text_size];
};
struct SetupCheckBinding {
    SetupField field;
    bool SetupForm::*value;
};
struct SetupListBinding {
    SetupField field;
    int SetupForm::*value;
};

inline constexpr SetupTextBinding setup_text_bindings[] = {
    {SetupField::ratio, &SetupForm::ratio},
    {SetupField::key_comp, &SetupForm::key_comp},
    {SetupField::first_extension, &SetupForm::first_extension},
    {SetupField::sample, &SetupForm::sample},
    {SetupField::weight, &SetupForm::weight},
    {SetupField::lead_in, &SetupForm::lead_in},
    {SetupField::tail, &SetupForm::tail},
    {SetupField::farnsworth, &SetupForm::farnsworth},
    {SetupField::max_wpm, &SetupForm::max_wpm},
    {SetupField::min_wpm, &SetupForm::min_wpm},
    {SetupField::host, &SetupForm::host},
    {SetupField::tcp_port, &SetupForm::tcp_port},
};

inline constexpr SetupCheckBinding setup_check_bindings[] = {
    {SetupField::open_at_startup, &SetupForm::open_at_startup},
    {SetupField::swap, &SetupForm::swap},
    {SetupField::autospace, &SetupForm::autospace},
    {SetupField::ct_spacing, &SetupForm::ct_spacing},
    {SetupField::paddle_dog, &SetupForm::paddle_dog},
    {SetupField::paddle_echo, &SetupForm::paddle_echo},
    {SetupField::serial_echo, &SetupForm::serial_echo},
    {SetupField::letter_paddle, &SetupForm::letter_paddle},
    {SetupField::paddle_only, &SetupForm::paddle_only},
    {SetupField::pot_lock, &SetupForm::pot_lock},
    {SetupField::remote_port1, &SetupForm::remote_port1},
    {SetupField::remote_port2, &SetupForm::remote_port2},
    {SetupField::remote_ptt, &SetupForm::remote_ptt},
    {SetupField::remote_tone, &SetupForm::remote_tone},
    {SetupField::keyer_on, &SetupForm::keyer_on},
    {SetupField::local_port1, &SetupForm::local_port1},
    {SetupField::local_port2, &SetupForm::local_port2},
    {SetupField::local_ptt, &SetupForm::local_ptt},
    {SetupField::local_tone, &SetupForm::local_tone},
    {SetupField::net_off, &SetupForm::net_off},
    {SetupField::net_client, &SetupForm::net_client},
    {SetupField::net_server, &SetupForm::net_server},
    {SetupField::address_override, &SetupForm::address_override},
};

inline constexpr SetupListBinding setup_list_bindings[] = {
    {SetupField::cw_mode, &SetupForm::cw_mode},
    {SetupField::paddle_hang, &SetupForm::paddle_hang},
    {SetupField::sidetone, &SetupForm::sidetone},
    {SetupField::com_port, &SetupForm::com_port},
    {SetupField::role, &SetupForm::role},
};

// The tables hold every field once, each at the place its SetupField names.
constexpr bool setup_tables_in_field_order() {
    int at = 0;
    for (const SetupTextBinding& b : setup_text_bindings)
        if (static_cast<int>(b.field) != at++) return false;
    for (const SetupCheckBinding& b : setup_check_bindings)
        if (static_cast<int>(b.field) != at++) return false;
    for (const SetupListBinding& b : setup_list_bindings)
        if (static_cast<int>(b.field) != at++) return false;
    return at == setup_field_count;
}
static_assert(setup_tables_in_field_order());

// The fixed entries of the lists, in list order. The COM port list is filled from
// settings_state.setup_ports (settings/settings_state.h).
inline constexpr const char* setup_cw_mode_entries[] = {"Iambic A",  "Iambic B", "Ultimatic",
                                                        "UltimDah",  "UltimDit", "VibroBug"};
inline constexpr const char* setup_paddle_hang_entries[] = {"1.0 Word", "1.3 Word", "1.6 Word",
                                                            "2.0 Word"};
inline constexpr const char* setup_sidetone_entries[] = {"4000 Hz", "2000 Hz", "1333 Hz", "1000 Hz",
                                                         "800 Hz",  "666 Hz",  "571 Hz",  "500 Hz",
                                                         "444 Hz",  "400 Hz"};
inline constexpr const char* setup_role_entries[] = {"Converse", "ControlPoint", "RemoteSide"};

// An edit's text as an unsigned decimal number: digits with optional blanks around
// them. Anything else reads as 0; a number too large for 32 bits reads as the largest
// 32-bit value, so that it fails every range check instead of passing as 0.
std::uint32_t setup_read_number(const char* text);

// Opening the dialog, after the port list was probed: stops a playing message and
// fills the form (values and enabled states) from the settings and the console flags.
// The form starts with every control enabled, as the template makes them.
void setup_open(SetupForm& form);

// Enables or disables every keyer-settings control; the COM port list and the local
// pins follow "On" (off while "On" is clear).
void setup_enable_keyer_fields(SetupForm& form, bool enable);

// A click on a network radio, "On" or "IP Addr Override", or a new role selection:
// updates the enabled states. Other fields change nothing.
void setup_control_changed(SetupForm& form, SetupField field);

// What Done asks the dialog to show: the parameter error boxes in their order.
struct SetupMessage {
    const char* text;
    bool warning_icon;  // the keyer number boxes carry one, the speed pot boxes none
};

inline constexpr const char* setup_error_caption = "Parameter Error";

struct SetupDoneResult {
    SetupMessage messages[2];  // at most one from the keyer numbers, one from the speed pot
    int message_count;
    bool close;  // no check failed: the settings were saved and pushed
};

// "Done": checks the form, stores what passes into the settings (the network fields
// always), and when nothing failed saves the settings and loads them into the keyers.
// May change the enabled state of the "Paddle Hang" list in the form.
SetupDoneResult setup_done(SetupForm& form);
