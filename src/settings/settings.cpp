#include "settings/settings.h"

#include "settings/config_file.h"
#include "settings/settings_events.h"

#include <cstdio>
#include <cstring>

SettingsRecord settings;

namespace {

// The operator's settings and messages may be in a file that cannot be read now (another
// program holds it, access denied): the program ends rather than replace it with the
// defaults, and says which file and why.
void refuse(const char* headline, const ConfigFileReason& reason) {
    char text[config_path_size + sizeof reason.text + 128];
    std::snprintf(text, sizeof text, "%s\n%s\n%s\n\nLonvar ends and leaves the file as it is.", headline,
                  settings_state.config_path, reason.text);
    settings_error_box(text, true);
}

// A file without our signature is about to be replaced by the defaults: it is kept beside
// itself as <config>.bad first (replacing an older copy), since it may be someone's
// settings all the same. While no copy can be made, nothing is saved over it.
bool keep_foreign_file(bool over_main_window) {
    char copy[config_path_size + 8];
    std::snprintf(copy, sizeof copy, "%s.bad", settings_state.config_path);
    ConfigFileReason reason{};
    settings_state.file_unkept = !config_file_keep_copy(settings_state.config_path, copy, &reason);
    if (!settings_state.file_unkept) return true;
    char text[2 * sizeof copy + sizeof reason.text + 192];
    std::snprintf(text, sizeof text,
                  "The config file\n%s\nholds no Lonvar settings, and no copy of it could be kept as\n%s\n%s\n\n"
                  "The file is left as it is: settings are not saved to it until a copy can be kept.",
                  settings_state.config_path, copy, reason.text);
    settings_error_box(text, over_main_window);
    return false;
}

}  // namespace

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
    settings_state.file_unkept = false;
    std::size_t got = 0;
    ConfigFileReason reason{};
    switch (config_file_read(settings_state.config_path, &settings, sizeof settings, &got, &reason)) {
    case ConfigRead::missing:
        settings_defaults();
        settings_save();
        return 1;
    case ConfigRead::cannot_open:
        refuse("Open config file failed.", reason);
        return settings_load_refused;
    case ConfigRead::read_failed:
        refuse("Read config file failed.", reason);
        return settings_load_refused;
    case ConfigRead::ok:
        break;
    }
    // A short file fills only the front of the record; the rest keeps what it held.
    if (settings.signature != settings_signature) {
        // An empty file holds nothing to keep, and its copy would only replace an older
        // one that may hold something.
        const bool kept = got == 0 || keep_foreign_file(true);
        settings_defaults();
        if (kept) settings_save();
    }
    return 1;
}

int settings_save() {
    // A foreign file of which no copy could be kept yet is not saved over.
    if (settings_state.file_unkept && !keep_foreign_file(false)) return 0;
    // The start-up marker travels in the file only: a file written with "open at
    // start-up" on carries bit 6 of the sidetone byte; memory never keeps it.
    if (settings.open_at_startup != 0) settings.keyer_defaults.sidetone |= sidetone_startup_marker;
    const bool stored = config_file_replace(settings_state.config_path, &settings, sizeof settings);
    settings.keyer_defaults.sidetone &= static_cast<std::uint8_t>(~sidetone_startup_marker);
    if (!stored) {
        settings_error_box("Save State Failed.", false);
        return 0;
    }
    return 1;
}
