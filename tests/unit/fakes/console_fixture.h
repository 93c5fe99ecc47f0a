// A station at rest for the console and message tests: factory settings, no link, no
// keyer status, nothing playing, and recorders in place of the keyer and the peer.
#pragma once

#include "station/station_state.h"
#include "fakes/config_file_posix.h"
#include "fakes/console_recorder.h"
#include "fakes/fake_sender_thread.h"
#include "fakes/fake_window.h"
#include "messages/message_sender.h"
#include "messages/token_decoder.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

class ConsoleFixture : public ::testing::Test {
protected:
    TestFolder folder;

    void SetUp() override {
        station_state_reset();  // factory settings: speed 16, limits 5 to 25
        std::snprintf(config_path, sizeof config_path, "%s",
                      folder.file("lonvar.cfg").c_str());
        config_file_faults = {};
        fake_window.reset();
        fake_sender_threads.reset();
        recorder.install();
    }

    void TearDown() override { recorder.uninstall(); }

    void connect_as(std::uint32_t role) {
        station.peer_connected = 1;
        settings.net_flags = (settings.net_flags & ~net_role_mask) | role;
    }

    static void store_message(int n, const char* text) {
        std::snprintf(settings.messages[n - 1], settings_text_size, "%s", text);
    }

    std::string pane() { return fake_window.text(IDC_TYPING_PANE); }
};
