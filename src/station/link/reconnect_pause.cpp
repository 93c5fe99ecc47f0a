/*
 * Hands out the stored pause and sets the next one.
 */
#include "station/link/reconnect_pause.h"

unsigned reconnect_pause_take(ReconnectPause& pause) {
    const unsigned now = pause.next_ms;
    // With the default ceiling, 32000 is followed by 60000, not 64000.
    pause.next_ms = now >= pause.longest_ms / 2 ? pause.longest_ms : now * 2;
    return now;
}

void reconnect_pause_link_up(ReconnectPause& pause) { pause.next_ms = reconnect_first_ms; }
