#include "station/key_release.h"

#include "station/station_state.h"
#include "station/main_window.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "resources/resource_ids.h"

void station_release_key() {
    message_stop();
    keyer_release();  // nothing to do with no keyer attached
    station.tune_on = 0;
    window_set_text(IDC_TUNE, "Tune");
    station.pause_on = 0;
    window_set_text(IDC_PAUSE, "Pause");
}
