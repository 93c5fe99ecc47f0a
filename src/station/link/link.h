// The link as the console sees it: opening, the socket notifications, the
// keep-alive tick and the two teardowns.
#pragma once

#include "peer/net_socket.h"

#include <cstdint>

// The network half of the Open action. Returns 1 when listening or connecting, 0 after
// logging why not.
int link_open();

// A Client's next try: what is left of the last connection closed, then the network half
// of Open again with the mode and role the link was opened with, its connect log quiet
// but for failures. Returns as link_open does.
int link_open_again();

// Close: clears the link flags and closes the link's sockets.
void link_close();

// Exit and window close: closes the connection that carries the packets.
void link_shutdown();

// A socket notification, with the failure a connect notice carries (net_ok for the
// others). Returns what the window message handler reports.
int on_socket_event(NetEvent event, NetError error = net_ok);

// The keyed connection's outcome (link_authenticated, link_auth_refused) is declared with
// the peer link's other events, in peer/peer_events.h.

// Whether the link that Open started still stands: a connection is up, a Server listens,
// or a Client's connect is still under way. False once a Client's connect failed or a
// Server's listening socket is gone: only a new Open starts it again.
bool link_standing();

// Timer 1, every 2000 ms: the keep-alive (and what link_pace_tick does).
void link_keepalive_tick();

// The link's short deadlines, run every few tens of milliseconds while a peer is
// connected: a torn link taken down, a RemoteSide's silence watch, the beats of quick
// release; and, while anything transmits, the record of transmissions (text that has
// been keyed ends, a RemoteSide's transmit time-out).
inline constexpr unsigned link_pace_ms = 50;
void link_pace_tick();
// Whether the fast tick is wanted now: a peer is connected, a keyed Server's
// handshakes are under way, or a transmission is.
bool link_pace_wanted();

// What the status reads while a keyed link's peer proves the key.
inline constexpr const char* proving_key_text = "Proving key...";
