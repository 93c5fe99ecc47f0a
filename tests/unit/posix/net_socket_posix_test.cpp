// The link's socket layer on POSIX, on real loopback sockets, with faults put into the
// calls table: what the link is told for each system answer (would block, refused,
// interrupted, failed), and the numbers lonvar-remote's connect log quotes for them.
#include "posix/posix_fixture.h"

#include "linux/net_errors.h"
#include "linux/net_poll.h"
#include "peer/net_socket.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One script serves all the fault functions, so entries installed together, such as sendto and
// recvfrom, draw on the same count. A test assigns it whole just before the call it examines,
// which also sets calls back to 0: {2, EINTR, 0} fails two calls, lets the third through and
// leaves calls at 3.
FaultScript fault;

// The call that is let through goes to posix_real_calls and not to posix_calls, whose entry is
// this very function while a test has it installed: that would recurse. A scripted failure returns
// -1 with errno already set, just as the system call reports one. The wrappers below follow the
// same pattern.
int failing_accept4(int fd, sockaddr* address, socklen_t* size, int flags) {
    return scripted_failure(fault) ? -1 : posix_real_calls.accept4(fd, address, size, flags);
}
int failing_connect(int fd, const sockaddr* address, socklen_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.connect(fd, address, size);
}
ssize_t failing_send(int fd, const void* bytes, std::size_t size, int flags) {
    return scripted_failure(fault) ? -1 : posix_real_calls.send(fd, bytes, size, flags);
}
ssize_t failing_recv(int fd, void* buffer, std::size_t size, int flags) {
    return scripted_failure(fault) ? -1 : posix_real_calls.recv(fd, buffer, size, flags);
}
ssize_t failing_sendto(int fd, const void* bytes, std::size_t size, int flags, const sockaddr* to, socklen_t to_size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.sendto(fd, bytes, size, flags, to, to_size);
}
ssize_t failing_recvfrom(int fd, void* buffer, std::size_t size, int flags, sockaddr* from, socklen_t* from_size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.recvfrom(fd, buffer, size, flags, from, from_size);
}
int failing_socket(int domain, int type, int protocol) {
    return scripted_failure(fault) ? -1 : posix_real_calls.socket(domain, type, protocol);
}
int failing_gethostname(char* name, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.gethostname(name, size);
}
// getaddrinfo gives its error as its return value and not through errno, so the script's errno
// cannot carry it. 0 here stands for a lookup that succeeds and yet finds no address.
int lookup_result = 0;
// Counts the call but ignores failures_left: the answer stays lookup_result until a test changes
// it. The list is set to null so that the caller has nothing to walk or free.
int failing_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** found) {
    ++fault.calls;
    *found = nullptr;
    return lookup_result;
}
int failing_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) {
    ++fault.calls;
    return EAI_NONAME;
}

// In network byte order, as sin_addr.s_addr holds it, and handed to the net_ functions unchanged.
// Ports go the other way: they are passed around in host order and converted only where a
// sockaddr_in is filled or read.
const std::uint32_t loopback = htonl(INADDR_LOOPBACK);

// The tests bind to port 0, so that the system picks a free one and runs side by side do not
// collide; this reads back which port it was.
std::uint16_t port_of(NetSocket socket) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&where), &length);
    return ntohs(where.sin_port);
}

// What the main loop would hand the station: one poll and its one notice, again until
// there is a notice or `seconds` have passed.
NetPollResult next_notice(int seconds = 10) {
    // The steady clock keeps the limit right even if the system's time is set during a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Filled anew each time round, since what is watched changes with each notice and each
        // receive.
        std::vector<pollfd> fds;
        net_poll_fill(fds);
        // With nothing watched no notice can come, so the empty result is returned at once instead
        // of after the full wait.
        if (fds.empty()) return {};
        // The 100 ms slice brings the loop back to its deadline check. A timeout (0) and a failed
        // poll (-1, by a signal for instance) both just go round again.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        const NetPollResult result = net_poll_take(fds.data(), fds.size());
        if (result.what != NetPolled::none) return result;
    }
    return {};
}

// Whether the main loop still watches this socket for a notice.
bool watched(NetSocket socket) {
    // Asks for the list the next poll would use and does not poll, so the question itself consumes
    // no notice.
    std::vector<pollfd> fds;
    net_poll_fill(fds);
    for (const pollfd& entry : fds)
        if (entry.fd == static_cast<int>(socket)) return true;
    return false;
}

// Owns the sockets of a test: each one opened through the link's layer goes into `opened`, each
// plain one into `peers`, and TearDown closes both lists, also when an ASSERT has left the test
// early.
class NetSocketPosix : public PosixLayer {
protected:
    std::vector<NetSocket> opened;
    std::vector<int> peers;  // the other ends, plain sockets of the test

    void SetUp() override {
        PosixLayer::SetUp();
        // The script and the lookup result are globals that outlive a test, so leftovers of the
        // one before are cleared here.
        fault = {};
        lookup_result = 0;
    }

    void TearDown() override {
        // The real calls come back first, so that the cleanup below cannot run into a fault the
        // test left installed.
        posix_calls = posix_real_calls;
        net_poll_after_event();  // an accepted connection nobody took
        for (NetSocket socket : opened) net_close(socket);
        for (int fd : peers) close(fd);
        PosixLayer::TearDown();
    }

    // A listener on a port of the system's choice, already watched when it is returned: a caller
    // that connects afterwards shows up in next_notice.
    NetSocket listening() {
        const NetSocket socket = net_stream_socket();
        EXPECT_NE(socket, no_socket);
        opened.push_back(socket);
        EXPECT_EQ(net_bind(socket, loopback, 0), net_ok);
        EXPECT_EQ(net_listen(socket, 1), net_ok);
        EXPECT_EQ(net_notify(socket, net_event_read | net_event_accept | net_event_close), net_ok);
        return socket;
    }

    // This blocking connect returns once the kernel has queued the connection at the listener,
    // before anyone accepts it. That is why one thread can play both ends.
    int call(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = loopback;
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        peers.push_back(fd);
        return fd;
    }

    // A Server's connection, accepted through the notices.
    NetSocket connection(NetSocket listener, int* peer) {
        *peer = call(port_of(listener));
        // The order matters: the notice comes first, net_accept hands out the connection that
        // belongs to it, and net_poll_after_event then ends the notice.
        const NetPollResult notice = next_notice();
        EXPECT_EQ(notice.what, NetPolled::event);
        EXPECT_EQ(notice.event, net_event_accept);
        const NetSocket accepted = net_accept(listener);
        EXPECT_NE(accepted, no_socket);
        if (accepted != no_socket) opened.push_back(accepted);
        net_poll_after_event();
        return accepted;
    }
};

// Pure translation of numbers, so it needs neither the fixture nor a socket. EMFILE and ECONNRESET
// are quoted by their own Linux numbers, 24 and 104, while the connect failures above them are
// quoted by other numbers than their errno.
TEST(NetErrorsPosix, EachSystemAnswerInTheLinksWordsWithTheNumberTheLogQuotes) {
    const struct {
        int error;
        NetError kind;
        const char* quoted;
    } errnos[] = {
        {0, net_ok, "0"},
        {EAGAIN, net_error_would_block, "10035"},
        {EWOULDBLOCK, net_error_would_block, "10035"},
        {EINPROGRESS, net_error_would_block, "10035"},
        {ECONNREFUSED, net_error_other, "10061"},
        {ETIMEDOUT, net_error_other, "10060"},
        {EHOSTUNREACH, net_error_other, "10065"},
        {ENETUNREACH, net_error_other, "10051"},
        {EMFILE, net_error_other, "24"},
        {ECONNRESET, net_error_other, "104"},
    };
    for (const auto& c : errnos) {
        const NetFailure failure = net_failure_of_errno(c.error);
        EXPECT_EQ(failure.error, c.kind) << c.error;
        EXPECT_STREQ(failure.code, c.quoted) << c.error;
    }
    // Lookup results are a number range apart from errno, hence a translation of their own.
    // EAI_AGAIN, a passing failure, must not be told as a host that does not exist. The last two
    // rows depend on what the system's headers define.
    const struct {
        int result;
        NetError kind;
        const char* quoted;
    } lookups[] = {
        {EAI_NONAME, net_error_host_not_found, "11001"},
        {EAI_FAIL, net_error_host_not_found, "11001"},
        {EAI_AGAIN, net_error_other, "11002"},
#ifdef EAI_NODATA
        {EAI_NODATA, net_error_no_data, "11004"},
#endif
#ifdef EAI_ADDRFAMILY
        {EAI_ADDRFAMILY, net_error_no_data, "11004"},
#endif
    };
    for (const auto& c : lookups) {
        const NetFailure failure = net_failure_of_lookup(c.result);
        EXPECT_EQ(failure.error, c.kind) << c.result;
        EXPECT_STREQ(failure.code, c.quoted) << c.result;
    }
}

// A connection the caller gave up before it was taken (or a signal): no notice, and the
// next poll tries again.
TEST_F(NetSocketPosix, AnAcceptThatWouldBlockGivesNoNoticeAndIsTriedAgain) {
    const NetSocket listener = listening();
    call(port_of(listener));
    posix_calls.accept4 = failing_accept4;
    for (const int error : {EAGAIN, EINTR, ECONNABORTED}) {
        // The scripted failure keeps the real accept4 from running, so the connection stays in the
        // listener's queue and the next poll finds it readable again.
        fault = {1, error, 0};
        std::vector<pollfd> fds;
        net_poll_fill(fds);
        ASSERT_EQ(fds.size(), 1u);
        ASSERT_EQ(poll(fds.data(), fds.size(), 10000), 1);
        EXPECT_EQ(net_poll_take(fds.data(), fds.size()).what, NetPolled::none) << error;
        // One call only: net_poll_take does not try again by itself, not even after EINTR, but
        // leaves that to the next poll.
        EXPECT_EQ(fault.calls, 1) << error;
    }
    // The script is used up by now, so failing_accept4 passes this call on to the real one.
    const NetPollResult notice = next_notice();
    ASSERT_EQ(notice.what, NetPolled::event);
    EXPECT_EQ(notice.event, net_event_accept);
    const NetSocket accepted = net_accept(listener);
    ASSERT_NE(accepted, no_socket);
    opened.push_back(accepted);
    EXPECT_EQ(net_peer_address(accepted), loopback);
}

// A failed accept is a notice whose net_accept fails: lonvar-remote's log then quotes
// the errno ("accept failed: 24").
TEST_F(NetSocketPosix, AFailedAcceptIsAnAcceptNoticeThatTakesNoConnection) {
    const NetSocket listener = listening();
    call(port_of(listener));
    posix_calls.accept4 = failing_accept4;
    fault = {1, EMFILE, 0};
    const NetPollResult notice = next_notice();
    ASSERT_EQ(notice.what, NetPolled::event);
    EXPECT_EQ(notice.event, net_event_accept);
    // The accept4 ran inside net_poll_take, and net_accept reports the outcome kept from there.
    // Had it called accept4 itself, the single scripted failure would have been spent and a
    // connection returned.
    EXPECT_EQ(net_accept(listener), no_socket);
    EXPECT_EQ(net_last_failure().error, net_error_other);
    EXPECT_STREQ(net_last_failure().code, "24");
    // Ends the notice and with it the kept failure. The caller is still in the kernel's queue, yet
    // the next net_accept says "would block", because a connection is handed out only through a
    // notice.
    net_poll_after_event();

    // Nothing pending: an accept without a notice would block.
    EXPECT_EQ(net_accept(listener), no_socket);
    EXPECT_EQ(net_last_failure().error, net_error_would_block);
}

TEST_F(NetSocketPosix, ARefusedConnectIsAConnectNoticeWithAFailure) {
    // A port on which nobody listens: the loopback refuses at once.
    const NetSocket closed = net_stream_socket();
    // Bound but never listening: this only obtains a port number that was free a moment ago, and
    // closing the socket leaves nobody there to answer.
    ASSERT_EQ(net_bind(closed, loopback, 0), net_ok);
    const std::uint16_t port = port_of(closed);
    net_close(closed);

    const NetSocket client = net_stream_socket();
    opened.push_back(client);
    ASSERT_EQ(net_notify(client, net_event_read | net_event_connect | net_event_close), net_ok);
    // "Would block" is the normal answer of a connect under way. The refusal follows in the
    // connect notice, in its error field.
    EXPECT_EQ(net_connect(client, loopback, port), net_error_would_block);
    const NetPollResult notice = next_notice();
    ASSERT_EQ(notice.what, NetPolled::event);
    EXPECT_EQ(notice.event, net_event_connect);
    EXPECT_EQ(notice.error, net_error_other);
    EXPECT_FALSE(watched(client)) << "a failed connect notifies once";
}

TEST_F(NetSocketPosix, AConnectRefusedOnTheSpotOrInterruptedIsToldSo) {
    const NetSocket listener = listening();
    const std::uint16_t port = port_of(listener);
    posix_calls.connect = failing_connect;

    const NetSocket refused = net_stream_socket();
    opened.push_back(refused);
    ASSERT_EQ(net_notify(refused, net_event_read | net_event_connect | net_event_close), net_ok);
    fault = {1, ECONNREFUSED, 0};
    // A refusal known at once is the return value itself; the caller need not wait for a notice to
    // learn of it.
    EXPECT_EQ(net_connect(refused, loopback, port), net_error_other);
    EXPECT_STREQ(net_last_failure().code, "10061");

    // A signal does not end the connect of a non-blocking socket: it goes on, and its
    // outcome comes as the connect notice.
    const NetSocket interrupted = net_stream_socket();
    opened.push_back(interrupted);
    ASSERT_EQ(net_notify(interrupted, net_event_read | net_event_connect | net_event_close), net_ok);
    // The scripted EINTR replaces the real connect, so no connection is under way here. The test
    // therefore checks the answer and that the socket is watched, and waits for no notice.
    fault = {1, EINTR, 0};
    EXPECT_EQ(net_connect(interrupted, loopback, port), net_error_would_block);
    ASSERT_TRUE(watched(interrupted));
}

TEST_F(NetSocketPosix, SendsThatWouldBlockSaySoAndInterruptedOnesAreRetried) {
    const NetSocket listener = listening();
    int peer = -1;
    const NetSocket link = connection(listener, &peer);
    ASSERT_NE(link, no_socket);
    posix_calls.send = failing_send;
    const std::uint8_t packet[20] = {0x5A, 0x01, 'K'};

    // A single failure shows that EAGAIN is handed to the caller: a retry inside net_send would
    // have met the real send and returned 20.
    fault = {1, EAGAIN, 0};
    EXPECT_EQ(net_send(link, packet, sizeof packet), -1);
    EXPECT_EQ(net_last_failure().error, net_error_would_block);
    EXPECT_STREQ(net_last_failure().code, "10035");

    // Two interruptions, then the real send: three calls in all, and the caller sees only the full
    // 20 bytes.
    fault = {2, EINTR, 0};
    EXPECT_EQ(net_send(link, packet, sizeof packet), static_cast<int>(sizeof packet));
    EXPECT_EQ(fault.calls, 3);
    std::uint8_t got[sizeof packet] = {};
    // TCP may deliver the bytes in pieces; MSG_WAITALL makes the peer wait for all 20 before they
    // are compared.
    ASSERT_EQ(recv(peer, got, sizeof got, MSG_WAITALL), static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(std::memcmp(got, packet, sizeof packet), 0);
}

TEST_F(NetSocketPosix, AReceiveThatWouldBlockKeepsTheConnectionAFailedOneEndsIt) {
    const NetSocket listener = listening();
    int peer = -1;
    const NetSocket link = connection(listener, &peer);
    ASSERT_NE(link, no_socket);
    ASSERT_EQ(send(peer, "CQ", 2, 0), 2);
    const NetPollResult notice = next_notice();
    ASSERT_EQ(notice.what, NetPolled::event);
    EXPECT_EQ(notice.event, net_event_read);
    EXPECT_FALSE(watched(link)) << "a read notice comes again only after a receive";

    posix_calls.recv = failing_recv;
    std::uint8_t got[8] = {};
    // Here the retry happens inside net_receive: the first call fails, the second reads the two
    // bytes, and the completed receive has the socket watched again.
    fault = {1, EINTR, 0};
    EXPECT_EQ(net_receive(link, got, sizeof got), 2) << "interrupted, then read";
    EXPECT_EQ(std::memcmp(got, "CQ", 2), 0);
    EXPECT_TRUE(watched(link));

    fault = {1, EAGAIN, 0};
    EXPECT_EQ(net_receive(link, got, sizeof got), -1);
    EXPECT_EQ(net_last_failure().error, net_error_would_block);
    EXPECT_TRUE(watched(link)) << "nothing to read is no end";

    // Unlike EAGAIN, this failure takes the socket off the watch list. It still has to be closed,
    // which TearDown does.
    fault = {1, ECONNRESET, 0};
    EXPECT_EQ(net_receive(link, got, sizeof got), -1);
    EXPECT_EQ(net_last_failure().error, net_error_other);
    EXPECT_FALSE(watched(link)) << "a reset connection gives no further notice";
}

// The link's datagrams: a Server's socket on the link's port, a Client's on any, a notice
// per arrival (again after each receive), where each came from; and the faults a
// datagram socket meets, none of which ends it.
TEST_F(NetSocketPosix, DatagramsArriveAsNoticesWithWhereTheyCameFrom) {
    const NetSocket server = net_datagram_open(loopback, 0);
    ASSERT_NE(server, no_socket);
    opened.push_back(server);
    // Address 0 and port 0: any local address, and a port the system picks.
    const NetSocket client = net_datagram_open(0, 0);
    ASSERT_NE(client, no_socket);
    opened.push_back(client);
    ASSERT_EQ(net_notify(server, net_event_datagram), net_ok);
    ASSERT_EQ(net_notify(client, net_event_datagram), net_ok);
    const std::uint16_t port = port_of(server);
    // Nobody else may take the port while the link holds it.
    EXPECT_EQ(net_datagram_open(loopback, port), no_socket);

    const std::uint8_t probe[52] = {0xA5, 0x24, 0x0D, 0x01};
    ASSERT_EQ(net_send_to(client, loopback, port, probe, sizeof probe), static_cast<int>(sizeof probe));
    const NetPollResult notice = next_notice();
    ASSERT_EQ(notice.what, NetPolled::event);
    EXPECT_EQ(notice.event, net_event_datagram);
    EXPECT_FALSE(watched(server)) << "a notice comes again only after a receive";
    // Larger than the 52 bytes sent, so the size returned is the datagram's own and not the
    // buffer's limit.
    std::uint8_t got[200] = {};
    std::uint32_t from = 0;
    std::uint16_t from_port = 0;
    ASSERT_EQ(net_receive_from(server, got, sizeof got, &from, &from_port), static_cast<int>(sizeof probe));
    EXPECT_EQ(std::memcmp(got, probe, sizeof probe), 0);
    EXPECT_EQ(from, loopback);
    EXPECT_EQ(from_port, port_of(client));
    EXPECT_TRUE(watched(server));
    // The answer goes back to where it came from.
    ASSERT_EQ(net_send_to(server, from, from_port, probe, 20), 20);
    const NetPollResult answer = next_notice();
    ASSERT_EQ(answer.what, NetPolled::event);
    EXPECT_EQ(answer.event, net_event_datagram);
    EXPECT_EQ(net_receive_from(client, got, sizeof got, &from, &from_port), 20);
    EXPECT_EQ(from_port, port);

    posix_calls.sendto = failing_sendto;
    posix_calls.recvfrom = failing_recvfrom;
    fault = {1, EAGAIN, 0};
    EXPECT_EQ(net_send_to(client, loopback, port, probe, sizeof probe), -1);
    EXPECT_EQ(net_last_failure().error, net_error_would_block);
    // The third call really sends, so one datagram is now on its way to the server; the notice and
    // the interrupted receive below take it in.
    fault = {2, EINTR, 0};
    EXPECT_EQ(net_send_to(client, loopback, port, probe, sizeof probe), static_cast<int>(sizeof probe));
    EXPECT_EQ(fault.calls, 3);
    ASSERT_EQ(next_notice().event, net_event_datagram);
    fault = {1, EINTR, 0};
    EXPECT_EQ(net_receive_from(server, got, sizeof got, &from, &from_port), static_cast<int>(sizeof probe))
        << "interrupted, then read";
    fault = {1, EAGAIN, 0};
    EXPECT_EQ(net_receive_from(server, got, sizeof got, &from, &from_port), -1);
    EXPECT_EQ(net_last_failure().error, net_error_would_block);
    fault = {1, ECONNREFUSED, 0};  // an ICMP answer to an earlier datagram
    EXPECT_EQ(net_receive_from(server, got, sizeof got, &from, &from_port), -1);
    EXPECT_EQ(net_last_failure().error, net_error_other);
    EXPECT_TRUE(watched(server)) << "a datagram socket outlives a failed receive";

    // No socket to be had: said so, as for the link's own.
    posix_calls.socket = failing_socket;
    // The failure comes before any socket exists, so there is nothing to add to `opened`.
    fault = {1, EMFILE, 0};
    EXPECT_EQ(net_datagram_open(0, 0), no_socket);
    EXPECT_STREQ(net_last_failure().code, "24");
}

TEST_F(NetSocketPosix, LookupsThatFindNothingSayWhy) {
    posix_calls.getaddrinfo = failing_getaddrinfo;
    NetHost host{};
    const struct {
        // The row with 0 is a lookup that succeeds with an empty list; it has to be told as "host
        // not found" and not as a success.
        int result;
        NetError kind;
    } cases[] = {{EAI_NONAME, net_error_host_not_found}, {EAI_AGAIN, net_error_other}, {0, net_error_host_not_found}};
    for (const auto& c : cases) {
        lookup_result = c.result;
        EXPECT_FALSE(net_lookup_name("nowhere.example", &host)) << c.result;
        EXPECT_EQ(net_last_failure().error, c.kind) << c.result;
    }
    // Looks at the failure left by the last row, the one with 0, so the order of the table matters
    // here.
    EXPECT_STREQ(net_last_failure().code, "11001");

    posix_calls.getnameinfo = failing_getnameinfo;
    EXPECT_FALSE(net_lookup_address(loopback, &host));
    EXPECT_EQ(net_last_failure().error, net_error_host_not_found);

    posix_calls.gethostname = failing_gethostname;
    // One failure only: the first net_host_name fails and the second, with the same buffer,
    // reaches the real call and succeeds.
    fault = {1, ENAMETOOLONG, 0};
    char name[128];
    EXPECT_FALSE(net_host_name(name, sizeof name));
    EXPECT_STREQ(net_last_failure().code, "-1") << "the log quotes the call's own result";
    EXPECT_TRUE(net_host_name(name, sizeof name));
}

}  // namespace
