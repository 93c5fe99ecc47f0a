// The keyer requests and the message start that the relay rules ask for.
//
// Gathered in one record so the native tests can watch what the relay asks of the
// keyer; the program points every entry at the keyer link and the message sender.
#pragma once

#include "settings/settings_record.h"

#include <cstdint>

struct RelayKeyer {
    int (*queue_char)(std::uint8_t byte);
    int (*load_defaults)(const KeyerDefaults& block);
    int (*set_speed)(std::uint8_t wpm);
    int (*set_pause)(int on);
    int (*set_tune)(int on);
    int (*clear)();
    int (*backspace)();
    int (*send_paddle)(std::uint8_t contacts);
    void (*start_message)(int n);
};

extern RelayKeyer relay_keyer;

// The entries of the program: the keyer link's requests and message_start.
RelayKeyer relay_keyer_of_program();
