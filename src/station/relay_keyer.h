// The keyer requests and the message start that the relay rules ask for.
//
// Gathered in one record so the native tests can watch what the relay asks of the
// keyer; the program points every entry at the keyer link and the message sender.
#pragma once

#include "settings/settings_record.h"

#include <cstdint>

struct RelayKeyer {
    // What the peer sends to be keyed, one whole item at a time (keyer/keyer_items.h);
    // it waits in the keyer's backlog while the queue is full.
    int (*queue_waiting)(const std::uint8_t* bytes, int n);
    int (*load_defaults)(const KeyerDefaults& block);
    int (*set_speed)(std::uint8_t wpm);
    int (*set_pause)(int on);
    int (*set_tune)(int on);
    int (*clear)();
    int (*backspace)();
    int (*send_paddle)(std::uint8_t contacts);
    int (*set_pin_config)(std::uint8_t pins);
    void (*start_message)(int n);
    // Let go of the key: the station's one release (message stopped, keyer released).
    void (*release)();
};

extern RelayKeyer relay_keyer;

// The entries of the program: the keyer link's requests, message_start and the
// station's release.
RelayKeyer relay_keyer_of_program();
