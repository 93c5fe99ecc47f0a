#include "station/key_release.h"

#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "station/console_display.h"
#include "station/relay.h"
#include "station/link/timed_paddle.h"
#include "station/tx_record.h"

void station_release_key() {
    tx_record_ends_all(TxEnd::close);  // unless the caller named another reason first
    message_stop();
    keyer_release();  // nothing to do with no keyer attached
    relay_paddle_let_go();
    show_tune(false);
    show_pause(false);
}

void station_tune_off() {
    keyer_set_tune(0);
    tx_record_stopped(TxCause::tune);
}

void station_clear_key() {
    keyer_clear();
    tx_record_cleared();
    timed_paddle_cleared();
}
