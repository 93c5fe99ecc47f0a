#include "station/console_display.h"

#include "keyer/keyer.h"
#include "resources/resource_ids.h"
#include "station/main_window.h"
#include "station/station_state.h"

#include <cstdio>

void show_speed(unsigned wpm) {
    char text[12];
    std::snprintf(text, sizeof text, "%u", wpm);
    window_set_text(IDC_WPM_EDIT, text);
}

void show_tune(bool on) {
    window_set_text(IDC_TUNE, on ? "Off" : "Tune");
    station.tune_on = on ? 1 : 0;
}

void show_pause(bool on) {
    window_set_text(IDC_PAUSE, on ? "Go" : "Pause");
    station.pause_on = on ? 1 : 0;
}

int sender_busy() {
    if (station.peer_connected != 0) return static_cast<int>(station.peer_busy.load());
    return keyer_ring_full();
}
