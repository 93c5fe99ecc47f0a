// The keyed link's half of the socket work: challenge and proof out unsealed, packets
// out sealed (peer_send), records in checked before anything is dispatched.
#include "peer/peer_auth.h"

#include "peer/peer_events.h"
#include "peer/peer_link.h"

#include <cstring>

namespace {

// A handshake packet, as it is, under the send lock. False when the socket did not take
// it whole (the link is then torn, as peer_send does).
bool send_unsealed(const std::uint8_t* packet) {
    const NetSocket socket = peer_connection_socket();
    if (socket == no_socket || peer_link.torn != 0) return false;
    if (net_send(socket, packet, static_cast<int>(peer_packet_size)) == static_cast<int>(peer_packet_size)) return true;
    net_shut_down(socket);
    peer_link.torn = 1;
    return false;
}

}  // namespace

bool peer_auth_begin(AuthSession& session, bool server, const std::uint8_t* nonce, std::uint8_t* challenge) {
    if (peer_link.operators_in_force) return auth_begin_ring(session, peer_link.operator_keys, server, nonce, challenge);
    return auth_begin(session, peer_link.key, server, nonce, challenge);
}

bool peer_auth_start(bool server) {
    std::uint8_t nonce[auth_nonce_size];
    std::uint8_t challenge[peer_packet_size];
    PeerSendGuard guard;
    ++peer_link.auth_connection;
    peer_link.auth_obeyed = 0;
    peer_link.auth_proved = false;
    if (!link_random(nonce, sizeof nonce) || !peer_auth_begin(peer_link.auth, server, nonce, challenge)) {
        auth_end(peer_link.auth);
        return false;
    }
    return send_unsealed(challenge);
}

void peer_auth_adopt(const AuthSession& session, NetSocket socket) {
    PeerSendGuard guard;
    ++peer_link.auth_connection;
    peer_link.auth = session;
    peer_link.auth_obeyed = 0;
    peer_link.auth_proved = true;
    peer_link.client_socket = socket;
}

void peer_auth_end() {
    if (!peer_auth_keyed()) return;  // without a key the session stays off
    PeerSendGuard guard;
    ++peer_link.auth_connection;
    auth_end(peer_link.auth);
}

bool peer_auth_open() {
    PeerSendGuard guard;
    return peer_link.auth.state == AuthState::open;
}

void peer_auth_receive(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t connection;
    {
        PeerSendGuard guard;
        connection = peer_link.auth_connection;
    }
    do {
        AuthOutput out;
        {
            PeerSendGuard guard;
            if (connection != peer_link.auth_connection) return;
            const std::size_t taken = auth_take(peer_link.auth, bytes, count, &out);
            bytes += taken;
            count -= taken;
            const bool answer = out.step == AuthStep::answer || out.step == AuthStep::answer_open;
            if (answer && !send_unsealed(out.packet)) return;  // torn: the tick ends it
        }
        switch (out.step) {
        case AuthStep::more: return;
        case AuthStep::failed: link_auth_refused(); return;
        case AuthStep::refused: link_auth_key_refused(); return;
        case AuthStep::answer: break;
        case AuthStep::open:
        case AuthStep::answer_open:
            peer_link.auth_proved = true;
            link_authenticated();
            break;
        case AuthStep::packet:
            ++peer_link.auth_obeyed;
            link_dispatch(out.packet);
            break;
        }
    } while (count > 0);
}
