// Windows Sockets' numbers in the link's own words. Plain C++ (the numbers are Winsock's,
// written out), so that the native tests check the translation, and the scripted socket
// fake of those tests speaks as the Windows program's socket layer does.
#pragma once

#include "peer/net_socket.h"

#include <cstdint>

// A Windows Sockets error code (WSAGetLastError, or what WSAStartup returned; 0: none)
// as the link tells it apart, with the number itself for the connect log.
NetFailure winsock_failure(int code);

// The WSAAsyncSelect event bits (FD_READ, FD_ACCEPT, ...) of a set of net events.
long winsock_event_mask(NetEvents events);

// A socket notification's event word (the message's lParam: the FD_* event in the low
// word, the error in the high word). `known` is false for an event the link never asks
// for.
struct WinsockNotice {
    bool known = false;
    NetEvent event = net_event_read;
    NetError error = net_ok;
};
WinsockNotice winsock_notice(std::uint32_t event_word);
