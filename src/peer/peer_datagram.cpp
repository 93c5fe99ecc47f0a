/*
 * Seals 20-byte packets into datagrams and sends them to the peer, keeping the newest contact
 * changes so that one lost datagram need not lose a change. Opening installs the keys and clears
 * the sending state, and closing undoes both under the same lock. The public functions take the
 * send lock themselves, and the helpers expect it held. That lock is not recursive, so calling a
 * public function while holding it would spin forever.
 */
#include "peer/peer_datagram.h"

#include "peer/link_crypto.h"
#include "peer/peer_link.h"

#include <cstring>

namespace {

void wipe(void* bytes, std::size_t size) { link_wipe(bytes, size); }

// Under the send lock.
bool carries() {
    return peer_link.datagram.ready.load() && peer_link.datagram.socket.load() != no_socket && peer_link.datagram.peer_address != 0;
}

// Under the send lock: `count` packets in one datagram, to the peer.
bool send_packets(const std::uint8_t* packets, std::size_t count) {
    std::uint8_t datagram[datagram_max_size];
    // The number is committed only once sealing succeeds, so the first datagram after opening
    // carries 1. A failed network send still uses its number up, and no later datagram repeats it.
    const std::size_t size = datagram_seal(peer_link.datagram.keys.send, peer_link.datagram.send_sequence + 1, packets, count,
                                           datagram);
    if (size == 0) return false;
    ++peer_link.datagram.send_sequence;
    // A datagram the network or the socket loses is what the path is made for: TCP
    // carries the same packet too.
    return net_send_to(peer_link.datagram.socket.load(), peer_link.datagram.peer_address, peer_link.datagram.peer_port, datagram,
                       static_cast<int>(size)) == static_cast<int>(size);
}

void send_recent() {
    std::uint8_t packets[datagram_max_packets * peer_packet_size];
    std::memcpy(packets, peer_link.datagram.recent, peer_link.datagram.recent_count * peer_packet_size);
    send_packets(packets, peer_link.datagram.recent_count);
}

}  // namespace

void peer_datagram_open(const DatagramKeys& keys, std::uint32_t peer_address, std::uint16_t peer_port) {
    PeerSendGuard guard;
    peer_link.datagram.keys = keys;
    // Numbering restarts here, so opening twice with the same keys would seal different datagrams
    // under equal numbers.
    peer_link.datagram.send_sequence = 0;
    peer_link.datagram.peer_address = peer_address;
    peer_link.datagram.peer_port = peer_port;
    peer_link.datagram.recent_count = 0;
    peer_link.datagram.repeats_due = 0;
    peer_link.datagram.window = ReplayWindow{};
    peer_link.datagram.ready = true;
}

void peer_datagram_heard_from(std::uint32_t address, std::uint16_t port) {
    PeerSendGuard guard;
    peer_link.datagram.peer_address = address;
    peer_link.datagram.peer_port = port;
}

void peer_datagram_close() {
    NetSocket socket;
    {
        PeerSendGuard guard;
        peer_link.datagram.ready = false;
        // The exchange leaves no_socket behind, so a second close finds nothing to close.
        socket = peer_link.datagram.socket.exchange(no_socket);
        wipe(&peer_link.datagram.keys, sizeof peer_link.datagram.keys);
        wipe(peer_link.datagram.secret_mine, sizeof peer_link.datagram.secret_mine);
        peer_link.datagram.peer_address = 0;
        peer_link.datagram.peer_port = 0;
        peer_link.datagram.recent_count = 0;
        peer_link.datagram.repeats_due = 0;
        peer_link.datagram.window = ReplayWindow{};
        if (socket != no_socket) net_close(socket);
    }
}

bool peer_datagram_send(const std::uint8_t* packet) {
    PeerSendGuard guard;
    // This packet is not kept in `recent`, so no repeat carries it.
    return carries() && send_packets(packet, 1);
}

void peer_datagram_send_change(const std::uint8_t* packet) {
    PeerSendGuard guard;
    if (!carries()) return;
    // When full, the oldest change is dropped and the rest move down one slot, keeping the order
    // oldest first.
    if (peer_link.datagram.recent_count == datagram_max_packets) {
        std::memmove(peer_link.datagram.recent[0], peer_link.datagram.recent[1], (datagram_max_packets - 1) * peer_packet_size);
        --peer_link.datagram.recent_count;
    }
    std::memcpy(peer_link.datagram.recent[peer_link.datagram.recent_count++], packet, peer_packet_size);
    send_recent();
    // A change with no successor soon is covered by the repeats.
    peer_link.datagram.repeats_due = datagram_repeats;
    // With two repeats 5 ms apart, a lone change goes out at about 0, 5 and 10 ms. A newer change
    // sets the count back to two instead of adding to it.
    net_datagram_repeat_after(datagram_repeat_ms);
}

void peer_datagram_repeat() {
    PeerSendGuard guard;
    // A repeat that comes due after the path closed finds the count at zero and ends here.
    if (peer_link.datagram.repeats_due == 0 || !carries() || peer_link.datagram.recent_count == 0) return;
    --peer_link.datagram.repeats_due;
    send_recent();
    if (peer_link.datagram.repeats_due != 0) net_datagram_repeat_after(datagram_repeat_ms);
}
