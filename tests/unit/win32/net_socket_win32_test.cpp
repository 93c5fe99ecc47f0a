// The link's socket layer on Windows Sockets, real, on loopback, with faults put into the
// calls table: what the link does when a call fails mid-link (goes on, or ends the
// connection and the peer sees it end), the calls every link socket gets, and the
// system's own numbers that the connect log quotes.
#include "win32_fixture.h"

#include "peer/net_socket.h"
#include "peer/packet.h"
#include "peer/peer_link.h"

#include <ws2tcpip.h>

#include <string>
#include <vector>

namespace {

FaultScript fault;
int send_limit = 0;  // a send takes at most this many bytes while above 0
std::vector<std::string> calls;

int WSAAPI failing_recv(SOCKET socket, char* buffer, int size, int flags) {
    return scripted_failure(fault) ? SOCKET_ERROR : win32_real_calls.recv(socket, buffer, size, flags);
}
int WSAAPI failing_or_short_send(SOCKET socket, const char* bytes, int size, int flags) {
    if (scripted_failure(fault)) return SOCKET_ERROR;
    return win32_real_calls.send(socket, bytes, send_limit > 0 && size > send_limit ? send_limit : size, flags);
}
int WSAAPI noted_shutdown(SOCKET socket, int how) {
    calls.push_back("shutdown " + std::to_string(how));
    return win32_real_calls.shutdown(socket, how);
}
int WSAAPI noted_closesocket(SOCKET socket) {
    calls.push_back("closesocket");
    return win32_real_calls.closesocket(socket);
}
int WSAAPI noted_setsockopt(SOCKET socket, int level, int name, const char* value, int size) {
    if (level == IPPROTO_TCP && name == TCP_NODELAY)
        calls.push_back(std::string("TCP_NODELAY ") + (*reinterpret_cast<const BOOL*>(value) ? "on" : "off"));
    return win32_real_calls.setsockopt(socket, level, name, value, size);
}
int WSAAPI noted_ioctl(SOCKET socket, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                       LPDWORD returned, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
    if (code == SIO_KEEPALIVE_VALS) {
        const auto* keepalive = static_cast<const tcp_keepalive*>(in);
        calls.push_back("keep-alive " + std::to_string(keepalive->onoff) + " " +
                        std::to_string(keepalive->keepalivetime) + " " + std::to_string(keepalive->keepaliveinterval));
    } else if (code == (IOC_IN | IOC_VENDOR | 12)) {
        calls.push_back(std::string("port-unreachable reports ") + (*static_cast<const BOOL*>(in) ? "on" : "off"));
    }
    return win32_real_calls.WSAIoctl(socket, code, in, in_size, out, out_size, returned, overlapped, routine);
}

const std::uint32_t loopback = htonl(INADDR_LOOPBACK);

std::uint16_t port_of(SOCKET socket) {
    sockaddr_in where{};
    int length = sizeof where;
    getsockname(socket, reinterpret_cast<sockaddr*>(&where), &length);
    return ntohs(where.sin_port);
}

class NetSocketWin32 : public Win32Layer {
protected:
    SOCKET listener = INVALID_SOCKET;
    SOCKET station_end = INVALID_SOCKET;  // the link's connection, as the station holds it
    SOCKET peer_end = INVALID_SOCKET;     // the other station's

    void SetUp() override {
        Win32Layer::SetUp();
        fault = {};
        send_limit = 0;
        calls.clear();
        ASSERT_TRUE(net_startup());
    }

    void TearDown() override {
        for (SOCKET* socket : {&listener, &station_end, &peer_end}) {
            if (*socket != INVALID_SOCKET) closesocket(*socket);
            *socket = INVALID_SOCKET;
        }
        net_cleanup();
        Win32Layer::TearDown();
    }

    // A connection on loopback made through the layer, held as the link's.
    void connect_pair() {
        listener = static_cast<SOCKET>(net_stream_socket());
        ASSERT_NE(listener, INVALID_SOCKET);
        ASSERT_EQ(net_bind(static_cast<NetSocket>(listener), loopback, 0), net_ok);
        ASSERT_EQ(net_listen(static_cast<NetSocket>(listener), 1), net_ok);
        station_end = static_cast<SOCKET>(net_stream_socket());
        ASSERT_EQ(net_connect(static_cast<NetSocket>(station_end), loopback, port_of(listener)), net_ok);
        peer_end = static_cast<SOCKET>(net_accept(static_cast<NetSocket>(listener)));
        ASSERT_NE(peer_end, INVALID_SOCKET);
        // Nothing the peer end waits for takes longer than this: a test that fails ends.
        const DWORD wait_ms = 20000;
        setsockopt(peer_end, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
        setsockopt(station_end, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
        peer_link.link_socket = static_cast<NetSocket>(station_end);
        peer_link.client_socket = static_cast<NetSocket>(station_end);
    }

    // Everything the peer end receives until the connection ends (or its wait runs out).
    std::string peer_hears_until_end() {
        std::string heard;
        char block[64];
        int got;
        while ((got = recv(peer_end, block, sizeof block, 0)) > 0) heard.append(block, static_cast<std::size_t>(got));
        return heard;
    }
};

// A receive that fails mid-link: "nothing yet" leaves the link up (the next bytes still
// come), anything else ends it, and the connect log has the system's number.
TEST_F(NetSocketWin32, AReceiveFailingMidLinkEndsTheLinkUnlessNothingWaitsYet) {
    const struct {
        DWORD error;
        PeerRead read;
    } cases[] = {
        {WSAEWOULDBLOCK, PeerRead::nothing}, {WSAECONNRESET, PeerRead::closed}, {WSAECONNABORTED, PeerRead::closed},
        {WSAENETRESET, PeerRead::closed},    {WSAETIMEDOUT, PeerRead::closed},
    };
    connect_pair();
    win32_calls.recv = failing_recv;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_EQ(send(peer_end, "12345", 5, 0), 5);  // part of a packet: nothing to dispatch yet
        EXPECT_EQ(peer_receive_step(), PeerRead::data);
        fault = {1, c.error, 0};
        EXPECT_EQ(peer_receive_step(), c.read);
        EXPECT_EQ(std::string(net_last_failure().code), std::to_string(c.error));
    }
    ASSERT_EQ(send(peer_end, "x", 1, 0), 1);
    EXPECT_EQ(peer_receive_step(), PeerRead::data) << "the socket itself still works: the link chose to end";
    closesocket(peer_end);
    peer_end = INVALID_SOCKET;
    EXPECT_EQ(peer_receive_step(), PeerRead::closed) << "the peer's close";
}

// A packet the socket refuses or takes only in part stops the connection at once: the
// peer sees it end (never half a packet followed by later ones), and nothing more goes.
TEST_F(NetSocketWin32, APacketTheSocketTakesOnlyInPartStopsTheConnection) {
    const struct {
        const char* name;
        int limit;
        int failures;
        std::size_t peer_gets;
    } cases[] = {{"taken in part", 7, 0, 7}, {"refused, its buffer full", 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();  // each case on a connection of its own
        SetUp();
        connect_pair();
        win32_calls.send = failing_or_short_send;
        win32_calls.shutdown = noted_shutdown;
        EXPECT_EQ(peer_send(PEER_TUNE, 1, 0, nullptr), static_cast<int>(peer_packet_size)) << "a whole packet first";
        send_limit = c.limit;
        fault = {c.failures, WSAEWOULDBLOCK, 0};
        EXPECT_EQ(peer_send(PEER_TUNE, 0, 0, nullptr), -1);
        EXPECT_EQ(calls, std::vector<std::string>{"shutdown " + std::to_string(SD_BOTH)});
        EXPECT_EQ(peer_link.torn, 1);
        send_limit = 0;
        EXPECT_EQ(peer_send(PEER_TUNE, 1, 0, nullptr), -1) << "nothing after a torn packet";
        EXPECT_EQ(peer_hears_until_end().size(), peer_packet_size + c.peer_gets);
    }
}

// Every connection of the link (made or accepted) sends each packet at once and finds a
// peer that vanished without a word by keep-alive probes; the datagram socket shrugs off
// "port unreachable" reports.
TEST_F(NetSocketWin32, EveryLinkSocketIsSetForPromptPacketsAndAVanishedPeer) {
    win32_calls.setsockopt = noted_setsockopt;
    win32_calls.WSAIoctl = noted_ioctl;
    connect_pair();
    const std::vector<std::string> per_socket = {"TCP_NODELAY on", "keep-alive 1 4000 500"};
    std::vector<std::string> three;  // the listener, the connection made, the one accepted
    for (int i = 0; i < 3; ++i) three.insert(three.end(), per_socket.begin(), per_socket.end());
    EXPECT_EQ(calls, three);

    calls.clear();
    const NetSocket datagrams = net_datagram_open(loopback, 0);
    ASSERT_NE(datagrams, no_socket);
    EXPECT_EQ(calls, std::vector<std::string>{"port-unreachable reports off"});
    net_close(datagrams);
}

// A datagram port already taken: the socket made for it is released, and the reason kept.
TEST_F(NetSocketWin32, ADatagramSocketThatCannotBindIsReleasedAndSaysWhy) {
    const NetSocket first = net_datagram_open(loopback, 0);
    ASSERT_NE(first, no_socket);
    win32_calls.closesocket = noted_closesocket;
    EXPECT_EQ(net_datagram_open(loopback, port_of(static_cast<SOCKET>(first))), no_socket);
    EXPECT_EQ(calls, std::vector<std::string>{"closesocket"});
    EXPECT_EQ(std::string(net_last_failure().code), std::to_string(WSAEADDRINUSE));
    net_close(first);
}

// A datagram longer than the buffer is cut to it (and then fails its check), with its
// sender known; it is no failure of the socket.
TEST_F(NetSocketWin32, ADatagramLongerThanTheBufferIsCutAndNamesItsSender) {
    const NetSocket receiving = net_datagram_open(loopback, 0);
    const NetSocket sending = net_datagram_open(loopback, 0);
    ASSERT_NE(receiving, no_socket);
    ASSERT_NE(sending, no_socket);
    const std::vector<std::uint8_t> datagram(30, 0x5A);
    ASSERT_EQ(net_send_to(sending, loopback, port_of(static_cast<SOCKET>(receiving)), datagram.data(), 30), 30);
    std::uint8_t got[20] = {};
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    EXPECT_EQ(net_receive_from(receiving, got, sizeof got, &address, &port), 20);
    EXPECT_EQ(got[19], 0x5A);
    EXPECT_EQ(address, loopback);
    EXPECT_EQ(port, port_of(static_cast<SOCKET>(sending)));
    net_close(receiving);
    net_close(sending);
}

// The socket library's start and the name calls do not leave their failure in
// WSAGetLastError: the layer keeps each one's own, which the connect log quotes.
int WSAAPI refused_startup(WORD, LPWSADATA) { return WSASYSNOTREADY; }
int WSAAPI failing_host_name(char*, int) {
    WSASetLastError(WSAENETDOWN);
    return SOCKET_ERROR;
}
hostent* WSAAPI unknown_host(const char*) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
}
hostent* WSAAPI six_byte_address(const char*, int, int) {
    static char address[16] = {};
    static char* addresses[] = {address, nullptr};
    static char name[] = "far.example";
    static hostent entry = {name, nullptr, AF_INET6, 16, addresses};
    WSASetLastError(0);
    return &entry;
}

TEST_F(NetSocketWin32, StartupAndLookupFailuresKeepTheirOwnNumbers) {
    win32_calls.WSAStartup = refused_startup;
    win32_calls.gethostname = failing_host_name;
    win32_calls.gethostbyname = unknown_host;
    win32_calls.gethostbyaddr = six_byte_address;
    EXPECT_FALSE(net_startup());
    EXPECT_EQ(std::string(net_last_failure().code), std::to_string(WSASYSNOTREADY));
    char name[64];
    EXPECT_FALSE(net_host_name(name, sizeof name));
    EXPECT_EQ(std::string(net_last_failure().code), std::to_string(SOCKET_ERROR)) << "the call's own result";
    NetHost host;
    EXPECT_FALSE(net_lookup_name("nowhere.example", &host));
    EXPECT_EQ(net_last_failure().error, net_error_host_not_found);
    EXPECT_FALSE(net_lookup_address(loopback, &host));
    EXPECT_EQ(net_last_failure().error, net_error_no_data) << "an address that is not four bytes";
    EXPECT_EQ(std::string(net_last_failure().code), std::to_string(WSANO_DATA));
}

}  // namespace
