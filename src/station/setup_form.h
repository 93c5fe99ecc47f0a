// The setup dialog as the station sees it: a plain record of what every control of
// dialog 1002 shows, and the rules that fill it from the settings, react to the
// operator's clicks and store it back (Done).
//
// The dialog procedure (setup_dialog_win32.cpp) only copies controls into a SetupForm
// and back, through the binding tables below; every decision is made here.
#pragma once

#include "resources/resource_ids.h"
#include "settings/settings_record.h"

#include <cstddef>
#include <cstdint>

// Room for any text an edit of the dialog holds; longer texts are cut.
inline constexpr std::size_t setup_text_size = 256;

// Enabled states are kept by control id; every control of the dialog that can be
// enabled or disabled has an id in this span.
inline constexpr int setup_id_base = 4000;
inline constexpr int setup_id_span = 100;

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

    // Enabled state of every control, indexed by id - setup_id_base.
    bool enabled[setup_id_span];
};

bool& setup_enabled(SetupForm& form, int id);
bool setup_enabled(const SetupForm& form, int id);

// The bindings between control ids and the form's fields, in tab order.
struct SetupTextBinding {
    int id;
    char (SetupForm::*field)[setup_text_size];
};
struct SetupCheckBinding {
    int id;
    bool SetupForm::*field;
};
struct SetupListBinding {
    int id;
    int SetupForm::*field;
};

inline constexpr SetupTextBinding setup_text_bindings[] = {
    {IDC_SETUP_RATIO, &SetupForm::ratio},
    {IDC_SETUP_COMP, &SetupForm::key_comp},
    {IDC_SETUP_FIRST_EXT, &SetupForm::first_extension},
    {IDC_SETUP_SAMPLE, &SetupForm::sample},
    {IDC_SETUP_WEIGHT, &SetupForm::weight},
    {IDC_SETUP_LEAD_IN, &SetupForm::lead_in},
    {IDC_SETUP_TAIL, &SetupForm::tail},
    {IDC_SETUP_FARNS, &SetupForm::farnsworth},
    {IDC_SETUP_MAX_WPM, &SetupForm::max_wpm},
    {IDC_SETUP_MIN_WPM, &SetupForm::min_wpm},
    {IDC_SETUP_ADDRESS, &SetupForm::host},
    {IDC_SETUP_PORT, &SetupForm::tcp_port},
};

inline constexpr SetupCheckBinding setup_check_bindings[] = {
    {IDC_SETUP_OPEN_AT_STARTUP, &SetupForm::open_at_startup},
    {IDC_SETUP_SWAP, &SetupForm::swap},
    {IDC_SETUP_AUTOSPACE, &SetupForm::autospace},
    {IDC_SETUP_CT_SPACING, &SetupForm::ct_spacing},
    {IDC_SETUP_PADDLE_DOG, &SetupForm::paddle_dog},
    {IDC_SETUP_PADDLE_ECHO, &SetupForm::paddle_echo},
    {IDC_SETUP_SERIAL_ECHO, &SetupForm::serial_echo},
    {IDC_SETUP_LETTER_PADDLE, &SetupForm::letter_paddle},
    {IDC_SETUP_PADDLE_ONLY, &SetupForm::paddle_only},
    {IDC_SETUP_POT_LOCK, &SetupForm::pot_lock},
    {IDC_SETUP_REMOTE_PORT1, &SetupForm::remote_port1},
    {IDC_SETUP_REMOTE_PORT2, &SetupForm::remote_port2},
    {IDC_SETUP_REMOTE_PTT, &SetupForm::remote_ptt},
    {IDC_SETUP_REMOTE_TONE, &SetupForm::remote_tone},
    {IDC_SETUP_KEYER_ON, &SetupForm::keyer_on},
    {IDC_SETUP_LOCAL_PORT1, &SetupForm::local_port1},
    {IDC_SETUP_LOCAL_PORT2, &SetupForm::local_port2},
    {IDC_SETUP_LOCAL_PTT, &SetupForm::local_ptt},
    {IDC_SETUP_LOCAL_TONE, &SetupForm::local_tone},
    {IDC_SETUP_NET_OFF, &SetupForm::net_off},
    {IDC_SETUP_NET_CLIENT, &SetupForm::net_client},
    {IDC_SETUP_NET_SERVER, &SetupForm::net_server},
    {IDC_SETUP_ADDRESS_OVERRIDE, &SetupForm::address_override},
};

inline constexpr SetupListBinding setup_list_bindings[] = {
    {IDC_SETUP_CW_MODE, &SetupForm::cw_mode},
    {IDC_SETUP_PADDLE_HANG, &SetupForm::paddle_hang},
    {IDC_SETUP_SIDETONE, &SetupForm::sidetone},
    {IDC_SETUP_COM_PORT, &SetupForm::com_port},
    {IDC_SETUP_ROLE, &SetupForm::role},
};

// The fixed entries of the lists, in list order. The COM port list is filled from
// setup_port_numbers (setup_ports.h).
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
// updates the enabled states. Other ids change nothing.
void setup_control_changed(SetupForm& form, int id);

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
