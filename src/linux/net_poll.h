// The main loop's side of the socket layer: which sockets to poll, and the one
// notification a poll result gives, in the form the station's socket handler takes.
#pragma once

#include "peer/net_socket.h"

#include <cstdint>
#include <poll.h>
#include <vector>

// Add one entry per socket that waits for a notification.
void net_poll_fill(std::vector<pollfd>& fds);

enum class NetPolled {
    none,     // nothing to hand on
    event,    // `event` (and a connect's `error`) for on_socket_event
    refused,  // a station from `address` was sent away at accept (not an allowed address)
};

struct NetPollResult {
    NetPolled what = NetPolled::none;
    NetEvent event = net_event_read;
    NetError error = net_ok;
    std::uint32_t address = 0;  // network order
};

// Look at the entries net_poll_fill added and take at most one notification from them.
NetPollResult net_poll_take(const pollfd* fds, std::size_t count);

// After the station has handled an accept notification: a connection it did not take
// is closed, and accepting goes on.
void net_poll_after_event();

// When a datagram repeat asked for by net_datagram_repeat_after is due (monotonic_ms; 0:
// none), and that the main loop has called peer_datagram_repeat for it.
std::uint64_t net_datagram_repeat_due_ms();
void net_datagram_repeat_taken();
