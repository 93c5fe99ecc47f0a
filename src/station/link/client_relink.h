// A Client whose link is lost connects again by itself while its Open stands: after 1 s,
// 2 s, 4 s ... at most 30 s, back to 1 s once a link was up, with one line in the typing
// pane per try. Close ends it. The Windows program runs it (lonvar-remote has a loop of
// its own); the front end calls the tick after every socket notice and timer.
#pragma once

#include "station/link/reconnect_pause.h"

#include <cstdint>

inline constexpr unsigned client_relink_longest_ms = 30000;

// What the current try at a link has come to.
struct LinkTry {
    bool up = false;         // it brought a link up (keyed: the peer proved the key)
    bool connected = false;  // it got a connection
};

// Watch the current try: true once it is over, for a Client when its connection dropped
// or its connect failed, for any station when its link no longer stands. The pause
// starts short again once the try brought a link up.
bool link_try_over(LinkTry& attempt, ReconnectPause& pause, bool client);

struct ClientRelink {
    bool offered = false;         // set by the front end that runs the tick
    bool armed = false;           // Open stands, as a Client
    LinkTry attempt;
    std::uint64_t retry_at = 0;   // when the next try starts; 0: none planned
    unsigned tries = 0;
    ReconnectPause pause{reconnect_first_ms, client_relink_longest_ms};
    // A try's open is under way: it logs only what failed, one pane line per try.
    bool opening_quietly = false;
};

// Open has started the link (arms the watch of a Client), and Close has ended it.
void client_relink_opened();
void client_relink_closed();

// Watch the link; plan a try when it is lost, and make the try when it is due.
void client_relink_tick();

// Whether a try is planned (the front end then ticks often enough to make it on time).
bool client_relink_planned();
