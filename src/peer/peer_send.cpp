// peer_send: one whole packet on the connection socket, from any thread.
#include "peer/peer_link.h"
#include "peer/peer_auth.h"
#include "peer/handshake_pool.h"
#include "peer/peer_datagram.h"

#include "peer/stall_release.h"
#include "settings/settings_record.h"

#include <atomic>

PeerLink peer_link;

namespace {

std::atomic_flag send_lock = ATOMIC_FLAG_INIT;

}  // namespace

void peer_send_lock() {
    while (send_lock.test_and_set(std::memory_order_acquire)) net_yield();
}

void peer_send_unlock() { send_lock.clear(std::memory_order_release); }

std::uint32_t peer_link_flags() {
    return peer_link.opened.load() ? peer_link.opened_flags.load() : settings.net_flags;
}

void peer_link_hold_flags(std::uint32_t flags) {
    peer_link.opened_flags = flags;
    peer_link.opened = true;
}

void peer_link_let_go_flags() { peer_link.opened = false; }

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
    if (peer_auth.state != AuthState::off) {
        if (!auth_seal(peer_auth, packet, record)) return -1;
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

void peer_state_reset() {
    peer_link.link_socket = no_socket;
    peer_link.client_socket = no_socket;
    peer_link.library_held = false;
    peer_link.link_address = 0;
    peer_link.link_port = 0;
    peer_link.server_listens_everywhere = false;
    peer_link.receiver.count = 0;
    peer_link.torn = 0;
    peer_link.chars_sent = 0;
    link_key = LinkKey{};
    link_operator_keys.count = 0;
    link_operators_in_force = false;
    peer_auth = AuthSession{};
    for (HandshakeEntry& entry : handshake_pool) entry = HandshakeEntry{};
    peer_link.opened = false;
    peer_link.opened_flags = 0;
    peer_datagram_reset();
}
