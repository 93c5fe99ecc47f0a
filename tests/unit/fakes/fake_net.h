// The native stand-in for the socket layer of the peer link: a script of what each
// call answers, and a record of what was asked, in order. It speaks as the Windows
// program's socket layer does: failures are scripted as Winsock numbers (or as the
// link's own kinds) and registrations recorded as Winsock's event bits, so a test sees
// what the program would log and ask.
#pragma once

#include "peer/net_socket.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What a scripted call fails with: a Winsock number (0: it does not fail), translated as
// the Windows program translates it, or one of the link's own kinds.
struct FakeNetError {
    NetFailure failure;
    FakeNetError() = default;
    FakeNetError(int winsock_code);
    FakeNetError(NetError error);
};

// One datagram, either way: the socket it went out on or came in at, and the other end.
struct FakeDatagram {
    NetSocket socket;
    std::uint32_t address;
    std::uint16_t port;
    std::string bytes;
};

struct FakeNetState {
    // The script
    int startup_error = 0;
    int host_name_result = 0;
    std::string host_name = "shack";
    std::map<std::string, NetHost> names;      // lookups by name that succeed
    std::map<std::uint32_t, NetHost> addresses;  // reverse lookups that succeed
    FakeNetError lookup_error = net_error_host_not_found;
    bool socket_fails = false;
    FakeNetError socket_error = 10024;
    FakeNetError bind_result = 0;
    FakeNetError listen_result = 0;
    FakeNetError notify_result = 0;
    FakeNetError connect_result = net_error_would_block;
    std::deque<NetSocket> pending_accepts;     // sockets the next accepts return
    FakeNetError accept_error = 10024;         // when none is pending
    std::deque<int> send_takes;                // per send call: at most this many bytes (-1: refuse)
    std::map<NetSocket, std::deque<std::string>> incoming;  // chunks each receive returns
    std::map<NetSocket, bool> peer_closed;     // receive returns 0 once the chunks are read
    std::uint32_t peer_address = 0;            // what net_peer_address answers
    std::map<NetSocket, std::uint32_t> peer_addresses;  // ... for these sockets instead
    std::map<NetSocket, FakeNetError> receive_error;  // receive fails with this (default: would block)
    bool datagram_open_fails = false;
    std::map<NetSocket, std::deque<FakeDatagram>> datagrams_in;  // what each receive_from returns

    // The record
    std::vector<std::string> calls;
    std::map<NetSocket, std::string> wire;     // every byte sent, by socket
    NetFailure last_failure;
    NetSocket next_socket = 100;
    int library_count = 0;                      // startups minus cleanups
    std::vector<NetSocket> open_sockets;
    std::vector<FakeDatagram> datagrams_out;
    unsigned repeats_asked = 0;  // net_datagram_repeat_after calls (the test runs the repeats)
};

struct FakeNet : FakeNetState {
    std::mutex lock;

    void reset();
    std::vector<std::string> record();
    std::string sent(NetSocket socket);
    void arrive(NetSocket socket, const std::string& bytes);
    void arrive_datagram(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::string& bytes);
    std::vector<FakeDatagram> sent_datagrams();
    bool is_open(NetSocket socket);
};

extern FakeNet fake_net;

// A host entry for the script.
NetHost fake_host(const char* name, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
std::uint32_t fake_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
