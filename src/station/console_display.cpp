/*
 * Each control's text goes out through the view, and the two button functions then set the
 * matching station flag.
 */
#include "station/console_display.h"

#include "station/view.h"
#include "station/station_state.h"

#include <cstdio>

void show_speed(unsigned wpm) {
    // A 32-bit value needs at most ten digits and the terminator.
    char text[12];
    std::snprintf(text, sizeof text, "%u", wpm);
    show_speed_text(text);
}

void show_tune(bool on) {
    view_show(Shown::tune_button, on ? "Off" : "Tune");
    station.tune_on = on ? 1 : 0;
}

void show_pause(bool on) {
    view_show(Shown::pause_button, on ? "Go" : "Pause");
    station.pause_on = on ? 1 : 0;
}
