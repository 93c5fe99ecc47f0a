// A station with default settings and an empty config folder, for the setup dialog's tests.
#pragma once

#include "station/station_state.h"
#include "fakes/config_file_posix.h"
#include "fakes/fake_window.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "station/relay.h"
#include "settings/settings.h"
#include "station/setup_form.h"
#include "settings/setup_ports.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

class SetupTest : public ::testing::Test {
protected:
    TestFolder folder;
    std::string config = folder.file("lonvar.cfg");
    SetupForm form{};

    void SetUp() override {
        std::filesystem::remove(config);  // tests that start over find no file
        station_state_reset();
        std::snprintf(config_path, sizeof config_path, "%s", config.c_str());
        config_file_faults = {};
        fake_window.reset();
    }

    // The dialog as it opens on the current settings.
    void open() { setup_open(form); }

    static void type(char (&field)[setup_text_size], const char* text) {
        std::snprintf(field, setup_text_size, "%s", text);
    }

    bool enabled(int id) const { return setup_enabled(form, id); }
};
