// The settings subsystem's record beside the settings themselves, and its reset.
#include "settings/settings_state.h"

#include <cstring>
#include <memory>

SettingsState settings_state;

void settings_state_reset() {
    char path[config_path_size];
    std::memcpy(path, settings_state.config_path, sizeof path);
    // Every other field back to its initial value, as the record's declaration gives it.
    std::destroy_at(&settings_state);
    std::construct_at(&settings_state);
    std::memcpy(settings_state.config_path, path, sizeof path);
}
