#include "settings/settings.h"

#include "app/console_state.h"
#include "app/main_window.h"
#include "settings/config_file.h"

#include <cstring>

SettingsRecord settings;

void settings_defaults() {
    settings.signature = settings_signature;
    settings.com_port = 1;
    settings.open_at_startup = 0;
    settings.remote_pin_config = pin_tone | pin_port1;
    settings.keyer_defaults = KeyerDefaults{
        .mode_register = 0,
        .speed_wpm = 16,
        .sidetone = 5,  // 800 Hz
        .weight = 50,
        .lead_in = 0,
        .tail = 0,
        .min_wpm = 5,
        .wpm_range = 20,
        .first_extension = 0,
        .key_comp = 0,
        .farnsworth_wpm = 0,
        .paddle_switchpoint = 50,
        .dit_dah_ratio = 50,
        .pin_config = pin_tone | pin_port1,
        .spare = 0,
    };
    settings.net_flags = 0;
    std::memset(settings.host, 0, sizeof settings.host);
    settings.tcp_port = 3890;
    for (auto& message : settings.messages) message[0] = 0;
}

int settings_load() {
    std::size_t got = 0;
    switch (config_file_read(console.config_path, &settings, sizeof settings, &got)) {
    case ConfigRead::cannot_open:
        settings_defaults();
        settings_save();
        return 1;
    case ConfigRead::read_failed:
        // Keep whatever the record holds and leave the file alone: the operator may
        // still rescue it.
        message_box("Read config file failed.", "Error", BoxOwner::main_window);
        return 0;
    case ConfigRead::ok:
        break;
    }
    // A short file fills only the front of the record; the rest keeps what it held.
    if (settings.signature != settings_signature) {
        settings_defaults();
        settings_save();
    }
    return 1;
}

int settings_save() {
    // The start-up marker travels in the file only: a file written with "open at
    // start-up" on carries bit 6 of the sidetone byte; memory never keeps it.
    if (settings.open_at_startup != 0) settings.keyer_defaults.sidetone |= sidetone_startup_marker;
    const bool stored = config_file_replace(console.config_path, &settings, sizeof settings);
    settings.keyer_defaults.sidetone &= static_cast<std::uint8_t>(~sidetone_startup_marker);
    if (!stored) {
        message_box("Save State Failed.", "Error", BoxOwner::none);
        return 0;
    }
    return 1;
}
