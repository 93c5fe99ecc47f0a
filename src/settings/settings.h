// Loading, defaulting and saving the settings record.
#pragma once

#include "settings/settings_record.h"
#include "settings/settings_state.h"

// Fill the record from the config file, or with defaults (written back) when the file is
// missing or foreign; a foreign file is first kept beside itself as <config>.bad. Returns 1,
// or settings_load_refused after an "Error" box when the file is there but cannot be
// opened or read: the program must then end without touching it.
inline constexpr int settings_load_refused = -1;
int settings_load();

// Every field to its factory default; the pad byte is left alone.
void settings_defaults();

// Write the whole record to the config file. Returns 1, or 0 after the
// "Save State Failed." box or the box saying that a foreign file could not be kept.
int settings_save();

#include <cstring>
#include <string_view>

// A text field of the record as text: up to its first zero, and never beyond its 256
// bytes (a foreign file may hold a field without a terminating zero).
inline std::string_view settings_text(const char (&field)[settings_text_size]) {
    return {field, strnlen(field, settings_text_size)};
}
