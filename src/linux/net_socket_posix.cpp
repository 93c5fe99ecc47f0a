// The peer link's socket layer on POSIX. Sockets are non-blocking once registered; the
// main loop polls them and turns what it sees into the notifications the station knows
// (read, accept, connect, close), one at a time, with the same rules of re-arming as
// notification by window message: a read notice comes again only after a receive, an
// accept notice only after an accept, a connect and a close notice once. Every system
// call goes through posix_calls, where a test can make it fail.
#include "peer/net_socket.h"

#include "linux/accept_policy.h"
#include "linux/monotonic.h"
#include "linux/net_errors.h"
#include "linux/net_poll.h"
#include "linux/posix_calls.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>

namespace {

thread_local NetFailure last_failure;

// The connect log quotes, for the errors both systems know, the numbers Windows Sockets
// gives them, so that a log reads the same from either program; any other error by its
// errno.
constexpr int quoted_would_block = 10035;
constexpr int quoted_try_again = 11002;
constexpr int quoted_host_not_found = 11001;
constexpr int quoted_no_data = 11004;

int quoted_number(int error) {
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return quoted_would_block;
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    default: return error;
    }
}

NetFailure failure(NetError error, int quoted) {
    NetFailure made;
    made.error = error;
    std::snprintf(made.code, sizeof made.code, "%d", quoted);
    return made;
}

// Note the failure errno `error` gave and return its kind.
NetError fail(int error) {
    last_failure = net_failure_of_errno(error);
    return last_failure.error;
}

struct Watch {
    int fd;
    NetEvents events;  // what the station registered (net_event_datagram: a datagram socket)
    bool listening = false;
    bool connecting = false;
    bool read_armed = true;
    bool accept_armed = true;
    bool finished = false;  // closed by the peer, or failed: no further notices
};

std::mutex watches_lock;
std::vector<Watch> watches;
std::vector<int> listening_fds;  // sockets that listen (known before they are registered)

// An accepted connection waits here between the accept notice and net_accept.
int stashed_fd = -1;
int stashed_error = 0;  // errno of a failed accept
NetEvents stashed_events = 0;

Watch* watch_of(int fd) {
    for (Watch& w : watches)
        if (w.fd == fd) return &w;
    return nullptr;
}

int fd_of(NetSocket socket) { return static_cast<int>(socket); }

sockaddr_in socket_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = address;
    return where;
}

void make_non_blocking(int fd) {
    const int flags = posix_calls.fcntl(fd, F_GETFL, 0);
    if (flags >= 0) posix_calls.fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The options of a connection that carries packets. Packets are 20 bytes that matter now
// (an echo, a status, a paddle contact): none waits for the next. And a peer that vanished
// without a word (power lost, network gone) is found by the kernel's keep-alive probes
// while the link is idle: 4 s without traffic, then a probe a second, given up after the
// fourth, so about 8 s, within the RemoteSide's 10 s silence limit.
void link_socket_options(int fd) {
    const int on = 1;
    posix_calls.setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    posix_calls.setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle_s = 4, interval_s = 1, probes = 4;
    posix_calls.setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    posix_calls.setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    posix_calls.setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// A longer name is cut: the station only shows it.
void copy_name(NetHost* found, const char* name) {
    const std::size_t length = strnlen(name, sizeof found->official_name - 1);
    std::memcpy(found->official_name, name, length);
    found->official_name[length] = 0;
}

NetPollResult accept_one(Watch& listener) {
    NetPollResult result;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd =
        posix_calls.accept4(listener.fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // The caller gave up before we answered, or a signal: nothing to report (the next
        // poll tries again).
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR ||
            errno == EPROTO)
            return result;
        stashed_error = errno;
    } else if (!net_accept_allowed(from.sin_addr.s_addr)) {
        // Refused before a single byte is read or sent.
        posix_calls.close(fd);
        result.what = NetPolled::refused;
        result.address = from.sin_addr.s_addr;
        return result;
    } else {
        stashed_fd = fd;
        stashed_events = listener.events;
    }
    listener.accept_armed = false;
    result.what = NetPolled::event;
    result.event = net_event_accept;
    return result;
}

}  // namespace

NetFailure net_failure_of_errno(int error) {
    switch (error) {
    case 0: return failure(net_ok, 0);
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return failure(net_error_would_block, quoted_would_block);
    default: return failure(net_error_other, quoted_number(error));
    }
}

NetFailure net_failure_of_lookup(int result) {
    switch (result) {
    case 0: return failure(net_ok, 0);
    case EAI_AGAIN: return failure(net_error_other, quoted_try_again);
#ifdef EAI_NODATA
    case EAI_NODATA: return failure(net_error_no_data, quoted_no_data);
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return failure(net_error_no_data, quoted_no_data);
#endif
    default: return failure(net_error_host_not_found, quoted_host_not_found);
    }
}

bool net_startup() { return true; }

void net_cleanup() {}

NetFailure net_last_failure() { return last_failure; }

bool net_host_name(char* out, std::size_t size) {
    if (posix_calls.gethostname(out, size) == 0) return true;
    last_failure = failure(net_error_other, -1);  // the log quotes the call's own result
    return false;
}

bool net_lookup_name(const char* name, NetHost* found) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* entries = nullptr;
    const int result = posix_calls.getaddrinfo(name, nullptr, &hints, &entries);
    if (result != 0 || entries == nullptr) {
        last_failure = net_failure_of_lookup(result != 0 ? result : EAI_NONAME);
        return false;
    }
    copy_name(found, entries->ai_canonname != nullptr ? entries->ai_canonname : name);
    found->address = reinterpret_cast<const sockaddr_in*>(entries->ai_addr)->sin_addr.s_addr;
    posix_calls.freeaddrinfo(entries);
    return true;
}

bool net_lookup_address(std::uint32_t address, NetHost* found) {
    const sockaddr_in where = socket_address(address, 0);
    char name[NI_MAXHOST];
    if (posix_calls.getnameinfo(reinterpret_cast<const sockaddr*>(&where), sizeof where, name, sizeof name, nullptr,
                                0, NI_NAMEREQD) != 0) {
        last_failure = net_failure_of_lookup(EAI_NONAME);
        return false;
    }
    copy_name(found, name);
    found->address = address;
    return true;
}

NetSocket net_stream_socket() {
    const int fd = posix_calls.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        fail(errno);
        return no_socket;
    }
    return fd;
}

NetError net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    // A Server started again at once finds its port free, also while connections of its
    // last run linger in TIME_WAIT (as Windows allows by default).
    const int on = 1;
    posix_calls.setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in where = socket_address(address, port);
    return posix_calls.bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 ? net_ok
                                                                                                          : fail(errno);
}

NetError net_listen(NetSocket socket, int backlog) {
    if (posix_calls.listen(fd_of(socket), backlog) != 0) return fail(errno);
    std::lock_guard guard(watches_lock);
    listening_fds.push_back(fd_of(socket));
    return net_ok;
}

NetError net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in where = socket_address(address, port);
    // A signal does not stop the connect of a non-blocking socket: it goes on as if under way.
    if (posix_calls.connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 &&
        errno != EINPROGRESS && errno != EINTR)
        return fail(errno);
    // Done or under way, the outcome arrives as a connect notice, as with Windows Sockets.
    std::lock_guard guard(watches_lock);
    if (Watch* w = watch_of(fd_of(socket))) w->connecting = true;
    return fail(EINPROGRESS);
}

NetError net_notify(NetSocket socket, NetEvents events) {
    const int fd = fd_of(socket);
    make_non_blocking(fd);
    std::lock_guard guard(watches_lock);
    Watch* w = watch_of(fd);
    if (w == nullptr) {
        watches.push_back(Watch{fd, events});
        w = &watches.back();
    }
    w->events = events;
    for (int listener : listening_fds)
        if (listener == fd) w->listening = true;
    return net_ok;
}

NetSocket net_accept(NetSocket listening) {
    std::lock_guard guard(watches_lock);
    Watch* listener = watch_of(fd_of(listening));
    if (listener != nullptr) listener->accept_armed = true;
    if (stashed_fd >= 0) {
        const int fd = stashed_fd;
        stashed_fd = -1;
        link_socket_options(fd);
        // An accepted connection notifies as its listener does.
        watches.push_back(Watch{fd, stashed_events});
        return fd;
    }
    fail(stashed_error != 0 ? stashed_error : EAGAIN);
    stashed_error = 0;
    return no_socket;
}

std::uint32_t net_peer_address(NetSocket socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (posix_calls.getpeername(fd_of(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return 0;
    return peer.sin_addr.s_addr;
}

int net_send(NetSocket socket, const std::uint8_t* bytes, int count) {
    ssize_t sent;
    do
        sent = posix_calls.send(fd_of(socket), bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        fail(errno);
        return -1;
    }
    return static_cast<int>(sent);
}

int net_receive(NetSocket socket, std::uint8_t* bytes, int size) {
    ssize_t got;
    do
        got = posix_calls.recv(fd_of(socket), bytes, static_cast<std::size_t>(size), 0);
    while (got < 0 && errno == EINTR);
    const int error = errno;
    {
        std::lock_guard guard(watches_lock);
        if (Watch* w = watch_of(fd_of(socket))) {
            w->read_armed = true;
            // The peer has closed, or the connection failed: nothing more will come.
            if (got == 0 || (got < 0 && error != EAGAIN && error != EWOULDBLOCK)) w->finished = true;
        }
    }
    if (got < 0) {
        fail(error);
        return -1;
    }
    return static_cast<int>(got);
}

NetSocket net_datagram_open(std::uint32_t address, std::uint16_t port) {
    const int fd = posix_calls.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        fail(errno);
        return no_socket;
    }
    // No SO_REUSEADDR: on a datagram socket it would let a second program share the port.
    const sockaddr_in where = socket_address(address, port);
    if (posix_calls.bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        fail(errno);
        posix_calls.close(fd);
        return no_socket;
    }
    return fd;
}

int net_send_to(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::uint8_t* bytes, int count) {
    const sockaddr_in where = socket_address(address, port);
    ssize_t sent;
    do
        sent = posix_calls.sendto(fd_of(socket), bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&where), sizeof where);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        fail(errno);
        return -1;
    }
    return static_cast<int>(sent);
}

int net_receive_from(NetSocket socket, std::uint8_t* bytes, int size, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got;
    do
        got = posix_calls.recvfrom(fd_of(socket), bytes, static_cast<std::size_t>(size), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    while (got < 0 && errno == EINTR);
    const int error = errno;
    {
        std::lock_guard guard(watches_lock);
        if (Watch* w = watch_of(fd_of(socket))) w->read_armed = true;
    }
    if (got < 0) {
        fail(error);
        return -1;
    }
    *address = from.sin_family == AF_INET ? from.sin_addr.s_addr : 0;
    *port = ntohs(from.sin_port);
    return static_cast<int>(got);
}

namespace {
std::atomic<std::uint64_t> repeat_at_ms{0};
}  // namespace

void net_datagram_repeat_after(unsigned ms) {
    // The main loop calls peer_datagram_repeat when the time has come.
    repeat_at_ms = monotonic_ms() + ms;
}

std::uint64_t net_datagram_repeat_due_ms() { return repeat_at_ms.load(); }

void net_datagram_repeat_taken() { repeat_at_ms = 0; }

void net_shut_down(NetSocket socket) { posix_calls.shutdown(fd_of(socket), SHUT_RDWR); }

void net_close(NetSocket socket) {
    const int fd = fd_of(socket);
    {
        std::lock_guard guard(watches_lock);
        for (std::size_t i = 0; i < watches.size(); ++i)
            if (watches[i].fd == fd) {
                watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        for (std::size_t i = 0; i < listening_fds.size(); ++i)
            if (listening_fds[i] == fd) {
                listening_fds.erase(listening_fds.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    posix_calls.close(fd);
}

void net_yield() { sched_yield(); }

void net_poll_fill(std::vector<pollfd>& fds) {
    std::lock_guard guard(watches_lock);
    for (const Watch& w : watches) {
        if (w.finished) continue;
        short events = 0;
        if (w.connecting)
            events = POLLOUT;
        else if (w.events & net_event_datagram)
            events = w.read_armed ? POLLIN : 0;
        else if (w.listening)
            events = w.accept_armed && (w.events & net_event_accept) ? POLLIN : 0;
        else if (w.read_armed)
            events = POLLIN;  // a close shows as readable end of file, or as a hang-up
        if (events != 0) fds.push_back(pollfd{w.fd, events, 0});
    }
}

NetPollResult net_poll_take(const pollfd* fds, std::size_t count) {
    std::lock_guard guard(watches_lock);
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        Watch* w = watch_of(fds[i].fd);
        if (w == nullptr || w->finished) continue;
        const short seen = fds[i].revents;
        NetPollResult result;
        if (w->connecting) {
            w->connecting = false;
            int error = 0;
            socklen_t length = sizeof error;
            if (posix_calls.getsockopt(w->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error == 0) link_socket_options(w->fd);
            if (error != 0) w->finished = true;
            result.what = NetPolled::event;
            result.event = net_event_connect;
            result.error = net_failure_of_errno(error).error;
            return result;
        }
        if ((w->events & net_event_datagram) != 0) {
            // A datagram socket has no peer to lose: an error it holds (an ICMP answer to
            // an earlier datagram) is taken by the next receive, as a datagram is.
            if (!w->read_armed || (seen & (POLLIN | POLLERR)) == 0) continue;
            w->read_armed = false;
            result.what = NetPolled::event;
            result.event = net_event_datagram;
            return result;
        }
        if (w->listening) {
            if (!w->accept_armed || (seen & POLLIN) == 0) continue;
            result = accept_one(*w);
            if (result.what != NetPolled::none) return result;
            continue;
        }
        if ((seen & POLLIN) != 0 && (w->events & net_event_read) != 0) {
            w->read_armed = false;
            result.what = NetPolled::event;
            result.event = net_event_read;
            return result;
        }
        if ((seen & (POLLHUP | POLLERR)) != 0) {
            w->finished = true;
            if ((w->events & net_event_close) == 0) continue;
            result.what = NetPolled::event;
            result.event = net_event_close;
            return result;
        }
    }
    return {};
}

void net_poll_after_event() {
    std::lock_guard guard(watches_lock);
    if (stashed_fd >= 0) {
        posix_calls.close(stashed_fd);
        stashed_fd = -1;
    }
    stashed_error = 0;
    for (Watch& w : watches)
        if (w.listening) w.accept_armed = true;
}
