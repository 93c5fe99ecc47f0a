// What the peer link asks of the machine's socket layer.
//
// The link's rules (what to log, which socket carries the packets, when the link is
// up) are station code; these calls carry out the socket work. The program defines
// them with Windows Sockets in net_socket_win32.cpp, where every socket is registered
// to notify the main window; lonvar-remote with POSIX sockets and a poll loop; the
// native tests link a scripted fake. Each of them turns its system's numbers into the
// few words below: the link never sees a system's own code.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket handle; no_socket when there is none.
using NetSocket = std::intptr_t;
inline constexpr NetSocket no_socket = -1;

// What a socket tells the link. Each is one bit, so that a set of them says what a
// socket is registered for.
enum NetEvent : std::uint8_t {
    net_event_read = 1 << 0,     // bytes wait to be received
    net_event_accept = 1 << 1,   // a station calls the listening socket
    net_event_connect = 1 << 2,  // a connect has ended, made or failed
    net_event_close = 1 << 3,    // the peer closed, or the connection failed
    net_event_datagram = 1 << 4, // a datagram waits on the link's datagram socket
};
using NetEvents = std::uint8_t;  // a set of net_event_* bits

// The failures the link tells apart.
enum NetError : std::uint8_t {
    net_ok,
    net_error_would_block,     // nothing now: the call completes later, or nothing waits
    net_error_host_not_found,  // a lookup found no host of that name or address
    net_error_no_data,         // the host is known but has no address of the kind asked
    net_error_other,           // anything else: it is only logged
};

// The last failed call on this thread: its kind and the system's own number for it, as
// the connect log quotes it ("10024").
struct NetFailure {
    NetError error = net_ok;
    char code[16] = {};
};

// What a name or address lookup found: the host's official name and its first address
// (in network order, as it sits in a socket address).
struct NetHost {
    char official_name[256];
    std::uint32_t address;
};

// Start the socket library; false when it cannot start (the reason is then in
// net_last_failure).
bool net_startup();
// Release the socket library.
void net_cleanup();
// What the last failed socket call on this thread gave.
NetFailure net_last_failure();

// The machine's own host name; false when it cannot be had (net_last_failure's code is
// then the call's own failing result).
bool net_host_name(char* out, std::size_t size);
// Look a name up, or an address up (reverse); false when nothing was found (the reason
// is then in net_last_failure).
bool net_lookup_name(const char* name, NetHost* found);
bool net_lookup_address(std::uint32_t address, NetHost* found);

// A TCP stream socket; no_socket on failure.
NetSocket net_stream_socket();
// Bind, listen and connect take the address in network order and the port as a number.
// Each returns net_ok on success, else what failed. A connect on a registered socket
// answers net_error_would_block: its outcome arrives as net_event_connect.
NetError net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port);
NetError net_listen(NetSocket socket, int backlog);
NetError net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port);
// Register `events` for notification to the main loop; net_ok or what failed. A
// connection accepted on a listening socket notifies as its listener does.
NetError net_notify(NetSocket socket, NetEvents events);
// Accept a pending connection; no_socket on failure.
NetSocket net_accept(NetSocket listening);

// The address (network order) a connected socket's peer has; 0 when unknown.
std::uint32_t net_peer_address(NetSocket socket);

// Send; the number of bytes the socket took (possibly fewer than asked), or -1.
int net_send(NetSocket socket, const std::uint8_t* bytes, int count);
// Receive; the bytes read, 0 when the peer has closed, -1 on error or nothing to read.
int net_receive(NetSocket socket, std::uint8_t* bytes, int size);
// Stop all traffic on a socket without releasing it (safe from any thread).
void net_shut_down(NetSocket socket);
// Release a socket.
void net_close(NetSocket socket);

// Let another thread run: used while waiting for the send lock.
void net_yield();

// The link's datagrams (UDP). A socket bound to `address` and `port` (network order, a
// number; 0 and 0 for any), notified as net_event_datagram once registered with it;
// no_socket on failure (the reason is then in net_last_failure).
NetSocket net_datagram_open(std::uint32_t address, std::uint16_t port);
// Send one datagram; the bytes sent, or -1.
int net_send_to(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::uint8_t* bytes, int count);
// Receive one datagram and where it came from; its size, or -1 (nothing waits, or an
// error). A datagram larger than `size` is cut (and then fails its check).
int net_receive_from(NetSocket socket, std::uint8_t* bytes, int size, std::uint32_t* address, std::uint16_t* port);
// Have peer_datagram_repeat (peer/peer_datagram.h) called about `ms` milliseconds from
// now, on any thread.
void net_datagram_repeat_after(unsigned ms);
