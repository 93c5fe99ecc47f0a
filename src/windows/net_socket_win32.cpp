// The peer link's socket layer: Windows Sockets, with every notification sent to the
// main window as message 1025 (WM_PEER_SOCKET). Winsock's numbers become the link's
// words in windows/rules/winsock_rules.cpp.
#include "peer/net_socket.h"
#include "peer/peer_datagram.h"

#include "windows/rules/winsock_rules.h"
#include "windows/win32_calls.h"
#include "windows/win32_handles.h"
#include "resources/resource_ids.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>

namespace {

SOCKET handle(NetSocket socket) { return static_cast<SOCKET>(socket); }

// SIO_UDP_CONNRESET, which not every MinGW header names.
constexpr DWORD udp_connreset = IOC_IN | IOC_VENDOR | 12;

// The last failure of a call on this thread, kept at the failing call: WSAStartup's
// result and gethostname's are not in WSAGetLastError.
thread_local NetFailure last_failure;

// Note the failure `code` gave (0: none) and return its kind.
NetError failed_with(int code) {
    last_failure = winsock_failure(code);
    return last_failure.error;
}

NetError failed() { return failed_with(WSAGetLastError()); }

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
    win32_calls.setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = 4000;
    keepalive.keepaliveinterval = 500;
    DWORD returned = 0;
    win32_calls.WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
                         nullptr);
}

NetError result_of(int call) { return call == SOCKET_ERROR ? failed() : net_ok; }

bool found(const hostent* entry, NetHost* host) {
    if (copy_entry(entry, host)) return true;
    failed();
    return false;
}

}  // namespace

bool net_startup() {
    WSADATA data;
    const int started = win32_calls.WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) failed_with(started);
    return started == 0;
}

void net_cleanup() { win32_calls.WSACleanup(); }

NetFailure net_last_failure() { return last_failure; }

bool net_host_name(char* out, std::size_t size) {
    // The connect log quotes the call's own result.
    const int result = win32_calls.gethostname(out, static_cast<int>(size));
    if (result != 0) failed_with(result);
    return result == 0;
}

bool net_lookup_name(const char* name, NetHost* host) { return found(win32_calls.gethostbyname(name), host); }

bool net_lookup_address(std::uint32_t address, NetHost* host) {
    return found(win32_calls.gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET), host);
}

NetSocket net_stream_socket() {
    const SOCKET made = win32_calls.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET) {
        failed();
        return no_socket;
    }
    link_socket_options(made);  // a Client's connection (harmless on a listener)
    return static_cast<NetSocket>(made);
}

NetError net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in where = socket_address(address, port);
    return result_of(win32_calls.bind(handle(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where));
}

NetError net_listen(NetSocket socket, int backlog) { return result_of(win32_calls.listen(handle(socket), backlog)); }

NetError net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in where = socket_address(address, port);
    return result_of(win32_calls.connect(handle(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where));
}

NetError net_notify(NetSocket socket, NetEvents events) {
    // The datagram socket notifies by a message of its own: FD_READ alone does not say
    // which socket has something.
    if ((events & net_event_datagram) != 0)
        return result_of(
            win32_calls.WSAAsyncSelect(handle(socket), win32_handles.main_window, WM_PEER_DATAGRAM, FD_READ));
    return result_of(win32_calls.WSAAsyncSelect(handle(socket), win32_handles.main_window, WM_PEER_SOCKET, winsock_event_mask(events)));
}

NetSocket net_accept(NetSocket listening) {
    const SOCKET accepted = win32_calls.accept(handle(listening), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        failed();
        return no_socket;
    }
    link_socket_options(accepted);
    return static_cast<NetSocket>(accepted);
}

std::uint32_t net_peer_address(NetSocket socket) {
    sockaddr_in peer{};
    int length = sizeof peer;
    if (win32_calls.getpeername(handle(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return 0;
    return peer.sin_addr.s_addr;
}

int net_send(NetSocket socket, const std::uint8_t* bytes, int count) {
    const int sent = win32_calls.send(handle(socket), reinterpret_cast<const char*>(bytes), count, 0);
    if (sent != SOCKET_ERROR) return sent;
    failed();
    return -1;
}

int net_receive(NetSocket socket, std::uint8_t* bytes, int size) {
    const int got = win32_calls.recv(handle(socket), reinterpret_cast<char*>(bytes), size, 0);
    if (got != SOCKET_ERROR) return got;
    failed();
    return -1;
}

NetSocket net_datagram_open(std::uint32_t address, std::uint16_t port) {
    const SOCKET made = win32_calls.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (made == INVALID_SOCKET) {
        failed();
        return no_socket;
    }
    // Windows fails the next receive with WSAECONNRESET after a datagram was answered by
    // "port unreachable" (the peer's socket not open yet): a datagram path shrugs that off.
    BOOL report = FALSE;
    DWORD returned = 0;
    win32_calls.WSAIoctl(made, udp_connreset, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    const sockaddr_in where = socket_address(address, port);
    if (win32_calls.bind(made, reinterpret_cast<const sockaddr*>(&where), sizeof where) == SOCKET_ERROR) {
        failed();
        win32_calls.closesocket(made);
        return no_socket;
    }
    return static_cast<NetSocket>(made);
}

int net_send_to(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::uint8_t* bytes, int count) {
    const sockaddr_in where = socket_address(address, port);
    const int sent = win32_calls.sendto(handle(socket), reinterpret_cast<const char*>(bytes), count, 0,
                            reinterpret_cast<const sockaddr*>(&where), sizeof where);
    if (sent != SOCKET_ERROR) return sent;
    failed();
    return -1;
}

int net_receive_from(NetSocket socket, std::uint8_t* bytes, int size, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in from{};
    int length = sizeof from;
    const int got = win32_calls.recvfrom(handle(socket), reinterpret_cast<char*>(bytes), size, 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
    if (got == SOCKET_ERROR) {
        // A datagram longer than `size` is cut and reported so; the check refuses it.
        if (WSAGetLastError() != WSAEMSGSIZE) {
            failed();
            return -1;
        }
        *address = from.sin_addr.s_addr;
        *port = ntohs(from.sin_port);
        return size;
    }
    *address = from.sin_addr.s_addr;
    *port = ntohs(from.sin_port);
    return got;
}

namespace {

// The repeats of the datagram path: a thread of their own that sleeps until one is due,
// made at the first one (a station that sends no contact changes never has it), woken
// by win32_handles.datagram_repeat_wake.
std::atomic<DWORD> repeat_at{0};
std::atomic<bool> repeat_asked{false};
// 0: not made yet, 1: being made, 2: running, 3: could not be made.
std::atomic<int> repeats_state{0};

DWORD WINAPI repeat_thread(LPVOID) {
    for (;;) {
        DWORD wait = INFINITE;
        if (repeat_asked.load()) {
            const int left = static_cast<int>(repeat_at.load() - win32_calls.GetTickCount());
            if (left <= 0) {
                repeat_asked = false;
                peer_datagram_repeat();
                continue;
            }
            wait = static_cast<DWORD>(left);
        }
        win32_calls.WaitForSingleObject(win32_handles.datagram_repeat_wake, wait);
    }
}

bool repeats_running() {
    int state = 0;
    if (repeats_state.compare_exchange_strong(state, 1)) {
        win32_handles.datagram_repeat_wake = win32_calls.CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const HANDLE thread =
            win32_handles.datagram_repeat_wake != nullptr ? win32_calls.CreateThread(nullptr, 0, repeat_thread, nullptr, 0, nullptr) : nullptr;
        if (thread != nullptr) win32_calls.CloseHandle(thread);
        repeats_state = thread != nullptr ? 2 : 3;
    }
    return repeats_state.load() == 2;
}

}  // namespace

void net_datagram_repeat_after(unsigned ms) {
    // Without the thread the change still went out once, and by TCP.
    if (!repeats_running()) return;
    repeat_at = win32_calls.GetTickCount() + ms;
    repeat_asked = true;
    win32_calls.SetEvent(win32_handles.datagram_repeat_wake);
}

void net_shut_down(NetSocket socket) { win32_calls.shutdown(handle(socket), SD_BOTH); }

void net_close(NetSocket socket) { win32_calls.closesocket(handle(socket)); }

void net_yield() {
    if (!win32_calls.SwitchToThread()) win32_calls.Sleep(0);
}
