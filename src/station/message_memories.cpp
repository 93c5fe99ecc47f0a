#include "station/message_memories.h"

#include "station/console.h"
#include "station/station_state.h"
#include "station/station_role.h"
#include "station/view.h"
#include "messages/message_sender.h"
#include "messages/token_decoder.h"
#include "settings/settings.h"

#include <atomic>
#include <cstdio>

void message_click(int n) {
    const bool refused =
        message_state.playing != 0 ||
        (link_connected() && !station_is_control_point());
    if (!refused) message_start(n);
    focus_typing_pane();
}

void editor_init(char* label, std::size_t size) {
    if (station.editor_message_number >= 1 && station.editor_message_number <= message_count)
        station.editor_text = settings.messages[station.editor_message_number - 1];
    std::snprintf(label, size, "Message %d", station.editor_message_number);
}

void editor_insertion(EditorInsert button, const char* argument, char* out, std::size_t size) {
    const char* fixed = nullptr;
    const char* with_argument = nullptr;
    switch (button) {
    case EditorInsert::set_ptt: fixed = "[P]"; break;
    case EditorInsert::clear_ptt: fixed = "[N]"; break;
    case EditorInsert::merge: fixed = "[M]"; break;
    case EditorInsert::cancel_wpm: fixed = "[X]"; break;
    case EditorInsert::set_wpm: with_argument = "[S%02u]"; break;
    case EditorInsert::set_key: with_argument = "[K%02u]"; break;
    case EditorInsert::set_wait: with_argument = "[W%02u]"; break;
    }
    if (fixed != nullptr)
        std::snprintf(out, size, "%s", fixed);
    else
        std::snprintf(out, size, with_argument, static_cast<unsigned>(read_unsigned(argument)));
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
