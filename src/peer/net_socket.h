// What the peer link asks of the machine's socket layer.
//
// The link's rules (what to log, which socket carries the packets, when the link is
// up) are station code; these calls carry out the socket work. The program defines
// them with Windows Sockets in net_socket_win32.cpp, where every socket is registered
// to notify the main window; the native tests link a scripted fake.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket handle; no_socket when there is none.
using NetSocket = std::intptr_t;
inline constexpr NetSocket no_socket = -1;

// Socket notifications, as they arrive in the low word of the event word.
inline constexpr std::uint32_t net_event_read = 0x01;
inline constexpr std::uint32_t net_event_accept = 0x08;
inline constexpr std::uint32_t net_event_connect = 0x10;
inline constexpr std::uint32_t net_event_close = 0x20;

// Socket error codes the link tells apart.
inline constexpr int net_error_would_block = 10035;
inline constexpr int net_error_host_not_found = 11001;
inline constexpr int net_error_no_data = 11004;

// What a name or address lookup found: the host's official name and its first address
// (in network order, as it sits in a socket address).
struct NetHost {
    char official_name[256];
    std::uint32_t address;
};

// Start the socket library (version 2.2); 0, or the error code it gave.
int net_startup();
// Release the socket library.
void net_cleanup();
// The error code of the last failed socket call on this thread.
int net_last_error();

// The machine's own host name; 0, or the call's failing result.
int net_host_name(char* out, std::size_t size);
// Look a name up, or an address up (reverse); false when nothing was found (the reason
// is then in net_last_error).
bool net_lookup_name(const char* name, NetHost* found);
bool net_lookup_address(std::uint32_t address, NetHost* found);

// A TCP stream socket; no_socket on failure.
NetSocket net_stream_socket();
// Bind, listen and connect take the address in network order and the port as a number.
// Each returns 0 on success, else the socket error code.
int net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port);
int net_listen(NetSocket socket, int backlog);
int net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port);
// Register `events` (net_event_* bits) for notification to the main window; 0 or error.
int net_notify(NetSocket socket, std::uint32_t events);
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
