/*
 * Silences message and keyer first, then resets flags and captions together, so the next Tune or
 * Pause press starts from off.
 */
#include "station/key_release.h"

#include "station/console_state.h"
#include "station/main_window.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "resources/resource_ids.h"

void station_release_key() {
    message_stop();
    keyer_release();  // nothing to do with no keyer attached
    console.tune_on = 0;
    window_set_text(IDC_TUNE, "Tune");
    console.pause_on = 0;
    window_set_text(IDC_PAUSE, "Pause");
}
