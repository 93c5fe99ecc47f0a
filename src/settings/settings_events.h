// What the settings code asks of the station above it: an error the operator must read
// (a config file that cannot be read, kept or written). Defined in the station core.
#pragma once

// Show `text` in a modal "Error" box and return when the operator has closed it;
// `over_main_window` when the main window owns the box, else the box stands alone.
void settings_error_box(const char* text, bool over_main_window);
