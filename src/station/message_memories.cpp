#include "station/message_memories.h"

#include "station/console.h"
#include "station/station_state.h"
#include "station/station_role.h"
#include "station/main_window.h"
#include "messages/message_sender.h"
#include "messages/token_decoder.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"

#include <atomic>
#include <cstdio>

int message_number_of_button(int id) {
    switch (id) {
    case IDC_M1: return 1;
    case IDC_M2: return 2;
    case IDC_M3: return 3;
    case IDC_M4: return 4;
    case IDC_M5: return 5;
    case IDC_M6: return 6;
    default: return 0;
    }
}

void message_click(int n) {
    const bool refused =
        playing_message != 0 ||
        (link_connected() && !station_is_control_point());
    if (!refused) message_start(n);
    focus_typing_pane();
}

void editor_init(char* label, std::size_t size) {
    if (station.editor_message_number >= 1 && station.editor_message_number <= message_count)
        station.editor_text = settings.messages[station.editor_message_number - 1];
    std::snprintf(label, size, "Message %d", station.editor_message_number);
}

bool editor_insertion(int button_id, const char* argument, char* out, std::size_t size) {
    const char* fixed = nullptr;
    const char* with_argument = nullptr;
    switch (button_id) {
    case IDC_EDITOR_SET_PTT: fixed = "[P]"; break;
    case IDC_EDITOR_CLEAR_PTT: fixed = "[N]"; break;
    case IDC_EDITOR_MERGE: fixed = "[M]"; break;
    case IDC_EDITOR_CANCEL_WPM: fixed = "[X]"; break;
    case IDC_EDITOR_SET_WPM: with_argument = "[S%02u]"; break;
    case IDC_EDITOR_SET_KEY: with_argument = "[K%02u]"; break;
    case IDC_EDITOR_SET_WAIT: with_argument = "[W%02u]"; break;
    default:
        if (size > 0) out[0] = 0;
        return false;
    }
    if (fixed != nullptr)
        std::snprintf(out, size, "%s", fixed);
    else
        std::snprintf(out, size, with_argument, static_cast<unsigned>(read_unsigned(argument)));
    return true;
}

namespace {

// How much of a text the field keeps: 255 characters, and when that cuts a bracket token
// in two, the text ends before it. A message that ends inside a token leaves the decoder
// there, and the next message's first characters complete it: "[K9" and then "9 CQ" is a
// key-down of 99 seconds.
std::size_t kept_length(const char* text) {
    const std::size_t most = settings_text_size - 1;
    std::size_t n = 0;
    while (n < most && text[n] != 0) ++n;
    if (n < most || text[n] == 0) return n;  // nothing cut: the operator's own text
    return token_open_at(text, n);
}

}  // namespace

void editor_save(const char* text) {
    // A message playing from this field reads it byte by byte meanwhile: every byte is
    // written whole, and the rest of the field is zeroed so no old text lingers.
    const std::size_t kept = kept_length(text);
    std::size_t i = 0;
    for (; i < kept; ++i)
        std::atomic_ref<char>(station.editor_text[i]).store(text[i], std::memory_order_relaxed);
    for (; i < settings_text_size; ++i)
        std::atomic_ref<char>(station.editor_text[i]).store(0, std::memory_order_relaxed);
    settings_save();
}
