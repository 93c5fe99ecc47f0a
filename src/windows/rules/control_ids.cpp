/*
 * Translates between the station's names for what a control shows and the numeric ids of the
 * dialogs' controls. The pairs stand in constant tables, and two templates search them from the
 * top: one goes from a meaning to its id, the other from an id back to its meaning. Message
 * buttons are the exception, since their number comes from their place in a plain array. Nothing
 * here changes at run time, so lookups may come in any order.
 */
#include "windows/rules/control_ids.h"

#include "resources/resource_ids.h"

#include <iterator>

namespace {

// A meaning and the control that shows it.
template <typename Meaning>
struct Row {
    Meaning meaning;
    int id;
};

// N is deduced from the array, so a new row is searched without a count to keep in step. The
// result 0 stands for "no row".
template <typename Meaning, std::size_t N>
int control_in(const Row<Meaning> (&rows)[N], Meaning meaning) {
    for (const Row<Meaning>& row : rows)
        if (row.meaning == meaning) return row.id;
    return 0;  // every meaning has a row: the unit tests check it
}

// `meaning` is written only on a match. A caller must test the result before reading it: the
// message editor passes an uninitialised EditorInsert and uses it only after true.
template <typename Meaning, std::size_t N>
bool meaning_in(const Row<Meaning> (&rows)[N], int id, Meaning& meaning) {
    for (const Row<Meaning>& row : rows) {
        if (row.id != id) continue;
        meaning = row.meaning;
        return true;
    }
    return false;
}

// Searched from meaning to id only. The rows end at the fourth message button; IDC_M5 and IDC_M6
// stand only in message_buttons.
constexpr Row<Shown> main_window_controls[] = {
    {Shown::log, IDC_TYPING_PANE},
    {Shown::echo, IDC_ECHO_LINE},
    {Shown::speed, IDC_WPM_EDIT},
    {Shown::keyer_status, IDC_LOCAL_KEYER_STATUS},
    {Shown::link_status, IDC_NETWORK_STATUS},
    {Shown::link_health, IDC_LINK_HEALTH},
    {Shown::remote_version, IDC_REMOTE_VERSION},
    {Shown::remote_paddle, IDC_REMOTE_PADDLE},
    {Shown::busy, IDC_BUSY_STATUS},
    {Shown::break_in, IDC_BREAKIN_STATUS},
    {Shown::heartbeat, IDC_HEARTBEAT},
    {Shown::tune_button, IDC_TUNE},
    {Shown::pause_button, IDC_PAUSE},
    {Shown::open_close_button, IDC_OPEN_CLOSE},
    {Shown::message_button_1, IDC_M1},
    {Shown::message_button_2, IDC_M2},
    {Shown::message_button_3, IDC_M3},
    {Shown::message_button_4, IDC_M4},
};

// The place in this array is the message number less one, so reordering it changes which message a
// button stands for. IDC_M6 at index 5 gives 6.
constexpr int message_buttons[] = {IDC_M1, IDC_M2, IDC_M3, IDC_M4, IDC_M5, IDC_M6};

// Searched both ways, so a field and an id may each stand here once. Of two rows with the same
// field, setup_control finds the first; of two with the same id, setup_field_of_control does.
constexpr Row<SetupField> setup_controls[] = {
    {SetupField::ratio, IDC_SETUP_RATIO},
    {SetupField::key_comp, IDC_SETUP_COMP},
    {SetupField::first_extension, IDC_SETUP_FIRST_EXT},
    {SetupField::sample, IDC_SETUP_SAMPLE},
    {SetupField::weight, IDC_SETUP_WEIGHT},
    {SetupField::lead_in, IDC_SETUP_LEAD_IN},
    {SetupField::tail, IDC_SETUP_TAIL},
    {SetupField::farnsworth, IDC_SETUP_FARNS},
    {SetupField::max_wpm, IDC_SETUP_MAX_WPM},
    {SetupField::min_wpm, IDC_SETUP_MIN_WPM},
    {SetupField::host, IDC_SETUP_ADDRESS},
    {SetupField::tcp_port, IDC_SETUP_PORT},
    {SetupField::open_at_startup, IDC_SETUP_OPEN_AT_STARTUP},
    {SetupField::swap, IDC_SETUP_SWAP},
    {SetupField::autospace, IDC_SETUP_AUTOSPACE},
    {SetupField::ct_spacing, IDC_SETUP_CT_SPACING},
    {SetupField::paddle_dog, IDC_SETUP_PADDLE_DOG},
    {SetupField::paddle_echo, IDC_SETUP_PADDLE_ECHO},
    {SetupField::serial_echo, IDC_SETUP_SERIAL_ECHO},
    {SetupField::letter_paddle, IDC_SETUP_LETTER_PADDLE},
    {SetupField::paddle_only, IDC_SETUP_PADDLE_ONLY},
    {SetupField::pot_lock, IDC_SETUP_POT_LOCK},
    {SetupField::remote_port1, IDC_SETUP_REMOTE_PORT1},
    {SetupField::remote_port2, IDC_SETUP_REMOTE_PORT2},
    {SetupField::remote_ptt, IDC_SETUP_REMOTE_PTT},
    {SetupField::remote_tone, IDC_SETUP_REMOTE_TONE},
    {SetupField::keyer_on, IDC_SETUP_KEYER_ON},
    {SetupField::local_port1, IDC_SETUP_LOCAL_PORT1},
    {SetupField::local_port2, IDC_SETUP_LOCAL_PORT2},
    {SetupField::local_ptt, IDC_SETUP_LOCAL_PTT},
    {SetupField::local_tone, IDC_SETUP_LOCAL_TONE},
    {SetupField::net_off, IDC_SETUP_NET_OFF},
    {SetupField::net_client, IDC_SETUP_NET_CLIENT},
    {SetupField::net_server, IDC_SETUP_NET_SERVER},
    {SetupField::address_override, IDC_SETUP_ADDRESS_OVERRIDE},
    {SetupField::cw_mode, IDC_SETUP_CW_MODE},
    {SetupField::paddle_hang, IDC_SETUP_PADDLE_HANG},
    {SetupField::sidetone, IDC_SETUP_SIDETONE},
    {SetupField::com_port, IDC_SETUP_COM_PORT},
    {SetupField::role, IDC_SETUP_ROLE},
};

// Searched from id to meaning only: a false result lets the editor's command handler go on to
// Restore, Save and Cancel.
constexpr Row<EditorInsert> editor_inserts[] = {
    {EditorInsert::set_ptt, IDC_EDITOR_SET_PTT},
    {EditorInsert::clear_ptt, IDC_EDITOR_CLEAR_PTT},
    {EditorInsert::merge, IDC_EDITOR_MERGE},
    {EditorInsert::cancel_wpm, IDC_EDITOR_CANCEL_WPM},
    {EditorInsert::set_wpm, IDC_EDITOR_SET_WPM},
    {EditorInsert::set_key, IDC_EDITOR_SET_KEY},
    {EditorInsert::set_wait, IDC_EDITOR_SET_WAIT},
};

}  // namespace

int main_window_control(Shown what) { return control_in(main_window_controls, what); }

int message_number_of_button(int id) {
    for (std::size_t n = 0; n < std::size(message_buttons); ++n)
        if (message_buttons[n] == id) return static_cast<int>(n) + 1;
    return 0;
}

int setup_control(SetupField field) { return control_in(setup_controls, field); }

bool setup_field_of_control(int id, SetupField& field) { return meaning_in(setup_controls, id, field); }

bool editor_insert_of_button(int id, EditorInsert& button) { return meaning_in(editor_inserts, id, button); }
