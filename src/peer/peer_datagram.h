// The link's datagram path on the wire (peer/datagram.h): its socket, its keys and the
// peer's datagram address, and the sending, which any thread may do (the keyer reader
// sends a contact change). Each change goes out at once with the newest few before it,
// and twice more a few milliseconds later, so it travels in at least three datagrams.
#pragma once

#include "peer/datagram.h"
#include "peer/net_socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The repeats of a contact change, this far apart.
inline constexpr unsigned datagram_repeat_ms = 5;
inline constexpr unsigned datagram_repeats = 2;

// Its one instance is the link record's (peer_link.datagram, peer/peer_link.h).
struct PeerDatagram {
    // Changed on the window thread under the send lock; read by every thread that sends.
    std::atomic<NetSocket> socket{no_socket};
    std::atomic<bool> ready{false};  // keys made: datagrams go out and are taken
    DatagramKeys keys{};
    std::uint64_t send_sequence = 0;  // of the last datagram sent
    // Where the peer's datagrams go: a Client's the Server's address and the link's port
    // from the start; a Server's where the peer's last authentic datagram came from.
    std::uint32_t peer_address = 0;  // network order; 0: not known yet
    std::uint16_t peer_port = 0;
    // The newest contact changes (oldest first) and the repeats still due.
    std::uint8_t recent[datagram_max_packets][peer_packet_size]{};
    std::size_t recent_count = 0;
    unsigned repeats_due = 0;

    // Window thread only.
    ReplayWindow window{};
    std::uint8_t secret_mine[datagram_secret_size]{};
};

// The keys are made and where datagrams go is known (or, a Server, learned later): the
// path carries from now on.
void peer_datagram_open(const DatagramKeys& keys, std::uint32_t peer_address, std::uint16_t peer_port);
// An authentic datagram came from here: a Server sends its own there from now on.
void peer_datagram_heard_from(std::uint32_t address, std::uint16_t port);
// The path is over: nothing more sent, the keys wiped, the socket closed.
void peer_datagram_close();

// One packet (20 bytes) in a datagram of its own; false when the path does not carry.
bool peer_datagram_send(const std::uint8_t* packet);
// A contact change (a paddle stamp, 20 bytes): sent with the newest before it, and repeated.
void peer_datagram_send_change(const std::uint8_t* packet);
// A repeat is due (net_datagram_repeat_after): the newest changes again.
void peer_datagram_repeat();
