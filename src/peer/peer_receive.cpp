// The receive side: stream bytes cut into 20-byte packets for link_dispatch.
#include "peer/peer_link.h"
#include "peer/peer_events.h"
#include "peer/peer_auth.h"

#include <cstring>

namespace {

// One read takes at most this much; the socket layer notifies again while more waits,
// so a peer that floods the link cannot hold the window thread in one long loop.
constexpr int read_chunk = 1000;

}  // namespace

void peer_receive_bytes(PeerReceiver& receiver, const std::uint8_t* bytes, std::size_t count) {
    if (peer_auth_keyed()) {
        peer_auth_receive(bytes, count);  // nothing is dispatched before the peer proved the key
        return;
    }
    while (count > 0) {
        std::size_t take = peer_packet_size - receiver.count;
        if (take > count) take = count;
        std::memcpy(receiver.held + receiver.count, bytes, take);
        receiver.count += take;
        bytes += take;
        count -= take;
        if (receiver.count == peer_packet_size) {
            receiver.count = 0;
            // A copy: dispatch may run a new read of its own through the window's messages.
            std::uint8_t packet[peer_packet_size];
            std::memcpy(packet, receiver.held, peer_packet_size);
            link_dispatch(packet);
        }
    }
}

PeerRead peer_receive_step() {
    const NetSocket socket = peer_connection_socket();
    if (socket == no_socket) return PeerRead::nothing;
    std::uint8_t bytes[read_chunk];
    const int got = net_receive(socket, bytes, read_chunk);
    if (got > 0) {
        peer_receive_bytes(peer_link.receiver, bytes, static_cast<std::size_t>(got));
        return PeerRead::data;
    }
    if (got < 0 && net_last_failure().error == net_error_would_block) return PeerRead::nothing;
    return PeerRead::closed;
}
