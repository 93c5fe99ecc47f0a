// The peer link's socket layer: Windows Sockets, with every notification sent to the
// main window as message 1025 (WM_PEER_SOCKET).
#include "peer/net_socket.h"

#include "windows/win32_handles.h"
#include "resources/resource_ids.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

SOCKET handle(NetSocket socket) { return static_cast<SOCKET>(socket); }

sockaddr_in socket_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = address;
    return where;
}

bool copy_entry(const hostent* entry, NetHost* found) {
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr ||
        entry->h_length != 4) {
        if (entry != nullptr) WSASetLastError(WSANO_DATA);
        return false;
    }
    std::memset(found->official_name, 0, sizeof found->official_name);
    if (entry->h_name != nullptr)
        std::strncpy(found->official_name, entry->h_name, sizeof found->official_name - 1);
    std::memcpy(&found->address, entry->h_addr_list[0], 4);
    return true;
}

// The options of a socket that carries packets. Packets are 20 bytes that matter now (an
// echo, a status, a paddle contact): none waits for the next (no Nagle). And a peer that
// vanished without a word (power lost, network gone) is found by keep-alive probes while
// the link is idle: 4 s without traffic, then a probe every 500 ms; Windows gives up
// after 10 probes (5 on XP), so within about 9 s, inside the RemoteSide's 10 s limit.
void link_socket_options(SOCKET socket) {
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = 4000;
    keepalive.keepaliveinterval = 500;
    DWORD returned = 0;
    WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr, nullptr);
}

int result_of(int call) { return call == SOCKET_ERROR ? WSAGetLastError() : 0; }

}  // namespace

int net_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

void net_cleanup() { WSACleanup(); }

int net_last_error() { return WSAGetLastError(); }

int net_host_name(char* out, std::size_t size) { return gethostname(out, static_cast<int>(size)); }

bool net_lookup_name(const char* name, NetHost* found) { return copy_entry(gethostbyname(name), found); }

bool net_lookup_address(std::uint32_t address, NetHost* found) {
    return copy_entry(gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET), found);
}

NetSocket net_stream_socket() {
    const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET) return no_socket;
    link_socket_options(made);  // a Client's connection (harmless on a listener)
    return static_cast<NetSocket>(made);
}

int net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in where = socket_address(address, port);
    return result_of(bind(handle(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where));
}

int net_listen(NetSocket socket, int backlog) { return result_of(listen(handle(socket), backlog)); }

int net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in where = socket_address(address, port);
    return result_of(connect(handle(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where));
}

int net_notify(NetSocket socket, std::uint32_t events) {
    return result_of(WSAAsyncSelect(handle(socket), main_window, WM_PEER_SOCKET, static_cast<long>(events)));
}

NetSocket net_accept(NetSocket listening) {
    const SOCKET accepted = accept(handle(listening), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return no_socket;
    link_socket_options(accepted);
    return static_cast<NetSocket>(accepted);
}

std::uint32_t net_peer_address(NetSocket socket) {
    sockaddr_in peer{};
    int length = sizeof peer;
    if (getpeername(handle(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return 0;
    return peer.sin_addr.s_addr;
}

int net_send(NetSocket socket, const std::uint8_t* bytes, int count) {
    const int sent = send(handle(socket), reinterpret_cast<const char*>(bytes), count, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int net_receive(NetSocket socket, std::uint8_t* bytes, int size) {
    const int got = recv(handle(socket), reinterpret_cast<char*>(bytes), size, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

void net_shut_down(NetSocket socket) { shutdown(handle(socket), SD_BOTH); }

void net_close(NetSocket socket) { closesocket(handle(socket)); }

void net_yield() {
    if (!SwitchToThread()) Sleep(0);
}
