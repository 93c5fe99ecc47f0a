// A station at rest for the console and message tests: factory settings, no link, no
// keyer status, nothing playing, and an attached keyer whose record (and line) shows
// what the console and the player asked of it.
#pragma once

#include "station_fixture.h"

#include "messages/message_sender.h"
#include "messages/token_decoder.h"

#include <cstring>

class ConsoleFixture : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();  // factory settings: speed 16, limits 5 to 25
        attach_keyer();
    }

    // Linked in `role`: what goes to the peer shows on the socket fake (sent()).
    void connect_as(std::uint32_t role) { linked(net_mode_server, role); }

    static void store_message(int n, const char* text) {
        std::snprintf(settings.messages[n - 1], settings_text_size, "%s", text);
    }

    std::string pane() { return fake_window.text(Shown::log); }
};
