// A station with default settings and an empty config folder, for the setup dialog's tests.
#pragma once

#include "station_fixture.h"

#include "keyer/keyer_events.h"
#include "messages/message_sender.h"
#include "peer/peer_events.h"
#include "settings/setup_ports.h"
#include "station/relay.h"
#include "station/setup_form.h"

#include <cstring>
#include <filesystem>
#include <ostream>

// A field by its place in the form, in the tests' messages.
inline std::ostream& operator<<(std::ostream& out, SetupField field) { return out << static_cast<int>(field); }

class SetupTest : public StationFixture {
protected:
    SetupForm form{};

    // The dialog as it opens on the current settings.
    void open() { setup_open(form); }

    static void type(char (&field)[setup_text_size], const char* text) {
        std::snprintf(field, setup_text_size, "%s", text);
    }

    bool enabled(SetupField field) const { return setup_enabled(form, field); }
};
