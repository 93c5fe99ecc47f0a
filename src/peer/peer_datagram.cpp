#include "peer/peer_datagram.h"

#include "peer/peer_link.h"

#include <cstring>

PeerDatagram peer_datagram;

namespace {

void wipe(void* bytes, std::size_t size) {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(bytes);
    while (size-- > 0) *p++ = 0;
}

// Under the send lock.
bool carries() {
    return peer_datagram.ready.load() && peer_datagram.socket.load() != no_socket && peer_datagram.peer_address != 0;
}

// Under the send lock: `count` packets in one datagram, to the peer.
bool send_packets(const std::uint8_t* packets, std::size_t count) {
    std::uint8_t datagram[datagram_max_size];
    const std::size_t size = datagram_seal(peer_datagram.keys.send, peer_datagram.send_sequence + 1, packets, count,
                                           datagram);
    if (size == 0) return false;
    ++peer_datagram.send_sequence;
    // A datagram the network or the socket loses is what the path is made for: TCP
    // carries the same packet too.
    return net_send_to(peer_datagram.socket.load(), peer_datagram.peer_address, peer_datagram.peer_port, datagram,
                       static_cast<int>(size)) == static_cast<int>(size);
}

void send_recent() {
    std::uint8_t packets[datagram_max_packets * peer_packet_size];
    std::memcpy(packets, peer_datagram.recent, peer_datagram.recent_count * peer_packet_size);
    send_packets(packets, peer_datagram.recent_count);
}

}  // namespace

void peer_datagram_open(const DatagramKeys& keys, std::uint32_t peer_address, std::uint16_t peer_port) {
    PeerSendGuard guard;
    peer_datagram.keys = keys;
    peer_datagram.send_sequence = 0;
    peer_datagram.peer_address = peer_address;
    peer_datagram.peer_port = peer_port;
    peer_datagram.recent_count = 0;
    peer_datagram.repeats_due = 0;
    peer_datagram.window = ReplayWindow{};
    peer_datagram.ready = true;
}

void peer_datagram_heard_from(std::uint32_t address, std::uint16_t port) {
    PeerSendGuard guard;
    peer_datagram.peer_address = address;
    peer_datagram.peer_port = port;
}

void peer_datagram_close() {
    NetSocket socket;
    {
        PeerSendGuard guard;
        peer_datagram.ready = false;
        socket = peer_datagram.socket.exchange(no_socket);
        wipe(&peer_datagram.keys, sizeof peer_datagram.keys);
        wipe(peer_datagram.secret_mine, sizeof peer_datagram.secret_mine);
        peer_datagram.peer_address = 0;
        peer_datagram.peer_port = 0;
        peer_datagram.recent_count = 0;
        peer_datagram.repeats_due = 0;
        peer_datagram.window = ReplayWindow{};
        if (socket != no_socket) net_close(socket);
    }
}

void peer_datagram_reset() {
    peer_datagram.socket = no_socket;
    peer_datagram.ready = false;
    peer_datagram.peer_address = 0;
    peer_datagram.peer_port = 0;
    peer_datagram.recent_count = 0;
    peer_datagram.repeats_due = 0;
    peer_datagram.send_sequence = 0;
    peer_datagram.window = ReplayWindow{};
}

bool peer_datagram_send(const std::uint8_t* packet) {
    PeerSendGuard guard;
    return carries() && send_packets(packet, 1);
}

void peer_datagram_send_change(const std::uint8_t* packet) {
    PeerSendGuard guard;
    if (!carries()) return;
    if (peer_datagram.recent_count == datagram_max_packets) {
        std::memmove(peer_datagram.recent[0], peer_datagram.recent[1], (datagram_max_packets - 1) * peer_packet_size);
        --peer_datagram.recent_count;
    }
    std::memcpy(peer_datagram.recent[peer_datagram.recent_count++], packet, peer_packet_size);
    send_recent();
    // A change with no successor soon is covered by the repeats.
    peer_datagram.repeats_due = datagram_repeats;
    net_datagram_repeat_after(datagram_repeat_ms);
}

void peer_datagram_repeat() {
    PeerSendGuard guard;
    if (peer_datagram.repeats_due == 0 || !carries() || peer_datagram.recent_count == 0) return;
    --peer_datagram.repeats_due;
    send_recent();
    if (peer_datagram.repeats_due != 0) net_datagram_repeat_after(datagram_repeat_ms);
}
