#include "station/key_release.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "station/console_display.h"

void station_release_key() {
    message_stop();
    keyer_release();  // nothing to do with no keyer attached
    show_tune(false);
    show_pause(false);
}
