/*
 * Supplies the settings code's error box, owned by the main window only on request.
 */
#include "settings/settings_events.h"

#include "station/view.h"

void settings_error_box(const char* text, bool over_main_window) {
    message_box(text, "Error", over_main_window ? BoxOwner::main_window : BoxOwner::none);
}
