// The POSIX socket layer's numbers in the link's own words (net_socket_posix.cpp).
#pragma once

#include "peer/net_socket.h"

// A socket call's errno (0: none): its kind, and the number the connect log quotes.
NetFailure net_failure_of_errno(int error);

// A getaddrinfo result (0: found; EAI_*), likewise.
NetFailure net_failure_of_lookup(int result);
