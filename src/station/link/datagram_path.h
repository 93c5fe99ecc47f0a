// The datagram path of timed paddle (peer/datagram.h, flag extension_datagrams), as the
// station runs it: once both stations agreed, each opens a UDP socket on the link's port
// number (a Server bound to it, a Client on any port, sending to the Server's), makes the
// direction keys from the link's session and from then on sends the timed paddle's
// packets also by datagram. A Client sends first (a clock probe at once, then one a
// second), so a Server learns where to answer, also behind a NAT. Datagrams that fail
// their check are dropped and counted; where none gets through, the link runs on TCP.
#pragma once

#include <cstdint>

// Window thread state, part of the timed paddle's record.
struct DatagramPathState {
    bool agreed = false;          // both stations announced datagrams (with timed paddle)
    bool secret_told = false;     // ours went out (an unkeyed link)
    std::uint64_t heard_us = 0;   // the last authentic datagram from the peer; 0: none yet
    std::uint64_t probed_us = 0;  // a Client's last keep-alive probe
    // Datagrams taken, and those dropped: not a datagram, failed the tag, seen before.
    std::uint32_t taken = 0, malformed = 0, forged = 0, replayed = 0;
};

// A connection begins or ends: the path closed, nothing agreed.
void datagram_path_starts();
void datagram_path_ends();

// What the peer's announce agreed to; a datagram secret the peer sent over TCP (20 bytes).
void datagram_path_agreed(bool agreed);
void datagram_path_secret(const std::uint8_t* packet);

// net_event_datagram: the datagrams that wait, checked, their packets dispatched.
void datagram_path_read();

// The link's short tick: a Client's keep-alive probe.
void datagram_path_tick();

// Whether the peer's datagrams get through: an authentic one within the last 3 s.
bool datagram_path_carries();

// Send one of the timed paddle's packets also by datagram, when the path carries.
void datagram_path_send(const std::uint8_t* packet);
