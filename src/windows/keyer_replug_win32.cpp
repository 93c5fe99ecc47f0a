// The keep-alive tick's look at a failing keyer port. The station core does the attach and
// says what happened in the typing pane; this decides when, from the port probe.
#include "windows/keyer_replug_win32.h"

#include "settings/settings.h"
#include "station/keyer_open.h"
#include "station/station_state.h"
#include "windows/rules/keyer_replug_rules.h"
#include "windows/serial_port_win32.h"

namespace {

KeyerReplug replug;  // window thread only

}  // namespace

void keyer_replug_tick() {
    if (!station.keyer_port_failing) {
        replug = {};
        return;
    }
    if (!keyer_replug_due(replug, keyer_port_probe(settings.com_port))) return;
    keyer_replug_tried(replug, keyer_reattach_for_station() != 0);
}
