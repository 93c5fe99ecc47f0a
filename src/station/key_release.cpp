#include "station/key_release.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "station/console_display.h"
#include "station/relay.h"
#include "station/link/timed_paddle.h"

void station_release_key() {
    message_stop();
    keyer_release();  // nothing to do with no keyer attached
    relay_paddle_let_go();
    show_tune(false);
    show_pause(false);
}

void station_clear_key() {
    keyer_clear();
    timed_paddle_cleared();
}
