// The keyed link's half of the socket work: challenge and proof out unsealed, packets
// out sealed (peer_send), records in checked before anything is dispatched.
#include "peer/peer_auth.h"

#include "peer/peer_events.h"
#include "peer/peer_link.h"

#include <cstring>

LinkKey link_key{};
LinkKeyRing link_operator_keys{};
bool link_operators_in_force = false;
AuthSession peer_auth{};
std::uint64_t peer_auth_obeyed = 0;
bool peer_auth_proved = false;

namespace {

// Which connection the session belongs to: a dispatch that ends the connection (and a
// new one that starts within it) must not let the old stream's bytes through.
std::uint32_t connection_number = 0;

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
    if (link_operators_in_force) return auth_begin_ring(session, link_operator_keys, server, nonce, challenge);
    return auth_begin(session, link_key, server, nonce, challenge);
}

bool peer_auth_start(bool server) {
    std::uint8_t nonce[auth_nonce_size];
    std::uint8_t challenge[peer_packet_size];
    PeerSendGuard guard;
    ++connection_number;
    peer_auth_obeyed = 0;
    peer_auth_proved = false;
    if (!link_random(nonce, sizeof nonce) || !peer_auth_begin(peer_auth, server, nonce, challenge)) {
        auth_end(peer_auth);
        return false;
    }
    return send_unsealed(challenge);
}

void peer_auth_adopt(const AuthSession& session, NetSocket socket) {
    PeerSendGuard guard;
    ++connection_number;
    peer_auth = session;
    peer_auth_obeyed = 0;
    peer_auth_proved = true;
    peer_link.client_socket = socket;
}

void peer_auth_end() {
    if (!peer_auth_keyed()) return;  // without a key the session stays off
    PeerSendGuard guard;
    ++connection_number;
    auth_end(peer_auth);
}

bool peer_auth_open() {
    PeerSendGuard guard;
    return peer_auth.state == AuthState::open;
}

void peer_auth_receive(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t connection;
    {
        PeerSendGuard guard;
        connection = connection_number;
    }
    do {
        AuthOutput out;
        {
            PeerSendGuard guard;
            if (connection != connection_number) return;
            const std::size_t taken = auth_take(peer_auth, bytes, count, &out);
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
            peer_auth_proved = true;
            link_authenticated();
            break;
        case AuthStep::packet:
            ++peer_auth_obeyed;
            link_dispatch(out.packet);
            break;
        }
    } while (count > 0);
}
