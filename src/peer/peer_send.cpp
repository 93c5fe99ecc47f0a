// peer_send: one whole packet on the connection socket, from any thread.
#include "peer/peer_link.h"
#include "peer/peer_auth.h"
#include "peer/handshake_pool.h"
#include "peer/peer_datagram.h"

#include "peer/stall_release.h"
#include "settings/settings_record.h"

#include <atomic>

void peer_send_lock() {
    while (peer_link.send_lock.test_and_set(std::memory_order_acquire)) net_yield();
}

void peer_send_unlock() { peer_link.send_lock.clear(std::memory_order_release); }

NetSocket peer_connection_socket() {
    return net_mode(peer_link_flags()) == net_mode_server ? peer_link.client_socket.load()
                                                            : peer_link.link_socket.load();
}

void peer_close_socket(std::atomic<NetSocket>& field) {
    PeerSendGuard guard;
    const NetSocket socket = field.exchange(no_socket);
    if (socket != no_socket) net_close(socket);
}

namespace {

bool is_char(std::uint8_t code) { return code == PEER_KEY_CHAR || code == PEER_TYPED_CHAR; }

// One built packet out, under the send lock.
int send_locked(const std::uint8_t* packet) {
    const NetSocket socket = peer_connection_socket();
    if (socket == no_socket || peer_link.torn != 0) return -1;

    // With a link key, nothing goes out before the peer has proved it, and then every
    // packet goes out in its record.
    std::uint8_t record[auth_record_size];
    const std::uint8_t* bytes = packet;
    int size = static_cast<int>(peer_packet_size);
    if (peer_link.auth.state != AuthState::off) {
        if (!auth_seal(peer_link.auth, packet, record)) return -1;
        bytes = record;
        size = static_cast<int>(auth_record_size);
    }
    const int sent = net_send(socket, bytes, size);
    if (sent == size) {
        if (is_char(packet[1])) ++peer_link.chars_sent;
        return sent;
    }
    // A packet the socket refused (its buffer full: the peer has not read for a long
    // while) or took only in part is a link that no longer carries what the operator
    // does: a lost key-up must not pass unnoticed while later pings go through, and half
    // a packet would put every later one out of step. The connection is stopped here and
    // the window thread takes it down (and a RemoteSide lets go of the key).
    net_shut_down(socket);
    peer_link.torn = 1;
    return -1;
}

}  // namespace

int peer_send(std::uint8_t code, std::uint8_t value, std::uint8_t value2, const std::uint8_t* payload) {
    std::uint8_t packet[peer_packet_size];
    peer_packet_build(packet, code, value, value2, payload);
    PeerSendGuard guard;
    return send_locked(packet);
}

int peer_send_telling_chars(std::uint8_t code, std::uint8_t value, std::uint8_t* payload, int count_at,
                            std::uint32_t* told) {
    PeerSendGuard guard;
    *told = peer_link.chars_sent;
    put_le32(payload + count_at, *told);
    std::uint8_t packet[peer_packet_size];
    peer_packet_build(packet, code, value, 0, payload);
    return send_locked(packet);
}
