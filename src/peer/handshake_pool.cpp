/*
 * Runs the socket side of the handshakes, each in its own entry of peer_link.handshake_pool.
 * Starting an entry sends the challenge; each later read feeds what arrived to the entry's
 * AuthSession and sends our proof when the session asks for it. Reading does not free the entry:
 * after `proved` the caller passes it on with handshake_pool_link, and after `failed` or `closed`
 * it has to drop it.
 */
#include "peer/handshake_pool.h"

#include "peer/link_refusal.h"
#include "peer/peer_auth.h"
#include "peer/peer_link.h"

#include <cstring>

namespace {

// A handshake packet, as it is; false when the socket did not take it whole.
bool send_whole(NetSocket socket, const std::uint8_t* packet) {
    // A partial send counts as failure because the remainder is not kept for later, and the peer
    // would wait for a packet that never completes.
    return net_send(socket, packet, static_cast<int>(peer_packet_size)) == static_cast<int>(peer_packet_size);
}

}  // namespace

bool handshake_pool_start(int index, NetSocket socket, std::uint32_t address, std::uint64_t now) {
    HandshakeEntry& entry = peer_link.handshake_pool[index];
    entry.socket = socket;
    entry.address = address;
    entry.started_ms = now;
    std::uint8_t nonce[auth_nonce_size];
    std::uint8_t challenge[peer_packet_size];
    // The entry already holds the socket, so whichever of these steps fails, the drop below can
    // close it.
    if (link_random(nonce, sizeof nonce) && peer_auth_begin(entry.session, true, nonce, challenge) &&
        send_whole(socket, challenge))
        return true;
    handshake_pool_drop(index);
    return false;
}

void handshake_pool_tell_refused(int index) {
    std::uint8_t packet[peer_packet_size];
    link_refusal_packet(LinkRefusal::key_not_held, 0, packet);
    // The result is ignored, since the entry is dropped next either way.
    send_whole(peer_link.handshake_pool[index].socket, packet);
}

void handshake_pool_drop(int index) {
    HandshakeEntry& entry = peer_link.handshake_pool[index];
    if (entry.socket != no_socket) net_close(entry.socket);
    auth_end(entry.session);
    // auth_end leaves the session `failed`; a fresh entry sets it back to `off` and the socket to
    // no_socket.
    entry = HandshakeEntry{};
}

HandshakeRead handshake_pool_read(int index, std::uint8_t* rest, std::size_t* rest_count) {
    HandshakeEntry& entry = peer_link.handshake_pool[index];
    *rest_count = 0;
    std::uint8_t bytes[handshake_read_most];
    const int got = net_receive(entry.socket, bytes, static_cast<int>(sizeof bytes));
    // Only would-block means "try later"; 0 is the peer's orderly close and other errors end the
    // entry too.
    if (got < 0 && net_last_failure().error == net_error_would_block) return HandshakeRead::nothing;
    if (got <= 0) return HandshakeRead::closed;
    entry.heard = true;
    std::size_t at = 0;
    const std::size_t count = static_cast<std::size_t>(got);
    // One read can hold several packets: 40 bytes of challenge and proof take two passes, the
    // first giving `answer`, the second `open`.
    while (at < count) {
        AuthOutput out;
        at += auth_take(entry.session, bytes + at, count - at, &out);
        switch (out.step) {
        case AuthStep::more: return HandshakeRead::nothing;
        case AuthStep::failed:
        case AuthStep::refused: return HandshakeRead::failed;
        case AuthStep::answer:
            if (!send_whole(entry.socket, out.packet)) return HandshakeRead::closed;
            break;
        case AuthStep::answer_open:
            if (!send_whole(entry.socket, out.packet)) return HandshakeRead::closed;
            [[fallthrough]];
        // `at` now stands just past the peer's proof. The bytes left are the start of its record
        // stream and must reach the link before anything read later.
        case AuthStep::open:
            *rest_count = count - at;
            std::memcpy(rest, bytes + at, *rest_count);
            return HandshakeRead::proved;
        case AuthStep::packet: return HandshakeRead::failed;  // not before the proof
        }
    }
    return HandshakeRead::nothing;
}

void handshake_pool_link(int index) {
    HandshakeEntry& entry = peer_link.handshake_pool[index];
    peer_auth_adopt(entry.session, entry.socket);
    auth_end(entry.session);
    // The socket is the link's now, so the entry is reset without closing it; handshake_pool_drop
    // would cut the new link.
    entry = HandshakeEntry{};
}
