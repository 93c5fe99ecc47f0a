// Where a playing message goes: to the peer's keyer while a peer is connected, and to the
// local keyer's queue (refused without a keyer; the peer then has it), shown in the
// typing pane as it plays.
#include "messages/message_events.h"

#include "peer/packet.h"
#include "resources/resource_ids.h"
#include "station/console.h"
#include "station/console_state.h"
#include "station/main_window.h"
#include "station/station.h"

int message_path_busy() { return sender_busy(); }

void message_key_item(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (console.peer_connected != 0) console_links.peer_send(PEER_KEY_CHAR, bytes[i], 0, nullptr);
    console_links.keyer_queue_item(bytes, n);
}

void message_show_item(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        const char text[2] = {static_cast<char>(bytes[i]), 0};
        pane_append(IDC_TYPING_PANE, text);  // a 0 byte shows nothing
    }
}

void message_token_error(const char* text) { message_box(text, "Error", BoxOwner::none); }

void message_wait_ms(unsigned ms) { sleep_ms(ms); }
