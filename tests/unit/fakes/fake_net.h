// The native stand-in for the socket layer of the peer link: a script of what each
// call answers, and a record of what was asked, in order.
#pragma once

#include "peer/net_socket.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakeNetState {
    // The script
    int startup_error = 0;
    int host_name_result = 0;
    std::string host_name = "shack";
    std::map<std::string, NetHost> names;      // lookups by name that succeed
    std::map<std::uint32_t, NetHost> addresses;  // reverse lookups that succeed
    int lookup_error = net_error_host_not_found;
    bool socket_fails = false;
    int socket_error = 10024;
    int bind_result = 0;
    int listen_result = 0;
    int notify_result = 0;
    int connect_result = net_error_would_block;
    std::deque<NetSocket> pending_accepts;     // sockets the next accepts return
    int accept_error = 10024;                  // when none is pending
    std::deque<int> send_takes;                // per send call: at most this many bytes (-1: refuse)
    std::map<NetSocket, std::deque<std::string>> incoming;  // chunks each receive returns
    std::map<NetSocket, bool> peer_closed;     // receive returns 0 once the chunks are read
    std::uint32_t peer_address = 0;            // what net_peer_address answers
    std::map<NetSocket, int> receive_error;    // receive fails with this (default: would block)

    // The record
    std::vector<std::string> calls;
    std::map<NetSocket, std::string> wire;     // every byte sent, by socket
    int last_error = 0;
    NetSocket next_socket = 100;
    int library_count = 0;                      // startups minus cleanups
    std::vector<NetSocket> open_sockets;
};

struct FakeNet : FakeNetState {
    std::mutex lock;

    void reset();
    std::vector<std::string> record();
    std::string sent(NetSocket socket);
    void arrive(NetSocket socket, const std::string& bytes);
    bool is_open(NetSocket socket);
};

extern FakeNet fake_net;

// A host entry for the script.
NetHost fake_host(const char* name, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
std::uint32_t fake_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
