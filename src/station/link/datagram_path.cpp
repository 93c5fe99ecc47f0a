#include "station/link/datagram_path.h"

#include "peer/datagram.h"
#include "peer/link_extension.h"
#include "peer/paddle_stamp.h"
#include "peer/peer_auth.h"
#include "peer/peer_datagram.h"
#include "peer/peer_link.h"
#include "settings/settings_record.h"
#include "station/clock.h"
#include "station/link/link_operator.h"
#include "station/link/stall_release.h"
#include "station/station_state.h"
#include "station/link/timed_paddle.h"

#include <cstring>

namespace {

// Datagrams read per notice at most: a flood cannot hold the window thread.
constexpr int reads_per_notice = 32;
constexpr std::uint64_t keep_alive_us = 1000000;
constexpr std::uint64_t heard_within_us = 3000000;

DatagramPathState& path = station.timed_paddle.datagram_path;

bool server() { return net_mode(peer_link_flags()) == net_mode_server; }

// The keys, once both stations' material is in: a Client knows where to send from the
// start, a Server once the Client's first datagram came.
void open_with(const DatagramKeys& keys) {
    if (server())
        peer_datagram_open(keys, 0, 0);
    else
        peer_datagram_open(keys, peer_link.link_address, peer_link.link_port);
    path.probed_us = 0;  // a Client's first probe goes at once
}

bool open_socket() {
    const NetSocket socket = server() ? net_datagram_open(peer_link.link_address, peer_link.link_port)
                                      : net_datagram_open(0, 0);
    if (socket == no_socket) return false;
    if (net_notify(socket, net_event_datagram) != net_ok) {
        net_close(socket);
        return false;
    }
    PeerSendGuard guard;
    peer_link.datagram.socket = socket;
    return true;
}

// A keyed link: the keys come from this connection's key (the one the peer proved) and nonces.
bool open_keyed() {
    const AuthSession& s = peer_link.auth;
    std::uint8_t nonces[2 * auth_nonce_size];
    std::memcpy(nonces, s.server ? s.nonce_theirs : s.nonce_mine, auth_nonce_size);
    std::memcpy(nonces + auth_nonce_size, s.server ? s.nonce_mine : s.nonce_theirs, auth_nonce_size);
    DatagramKeys keys{};
    if (!datagram_keys(s.key.bytes, s.key.size, nonces, sizeof nonces, s.server, &keys)) return false;
    open_with(keys);
    return true;
}

void dispatch(const std::uint8_t* packets, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* packet = packets + i * peer_packet_size;
        // Only the timed paddle's own packets ride the datagrams; anything else in an
        // authentic one is ignored, as a TCP packet of an unknown kind is.
        if (packet[0] != peer_magic || packet[1] != PEER_EXTENSION) continue;
        if (packet[2] != extension_paddle_stamp && packet[2] != extension_clock_probe &&
            packet[2] != extension_clock_answer)
            continue;
        // After a stall release nothing keys until the ControlPoint has heard of it, and
        // only TCP says when that was: a stamp by datagram waits for its TCP copy.
        if (stall_release_holds(packet)) continue;
        // An operator who may only listen keys nothing: the TCP copy is counted.
        if (packet[2] == extension_paddle_stamp && !link_operator_may_key()) continue;
        timed_paddle_received(packet, true);
    }
}

}  // namespace

void datagram_path_starts() {
    peer_datagram_close();
    path = DatagramPathState{};
}

void datagram_path_ends() {
    peer_datagram_close();
    path.agreed = false;
    path.heard_us = 0;
}

void datagram_path_agreed(bool agreed) {
    if (agreed == path.agreed) return;
    if (!agreed) {
        datagram_path_ends();
        return;
    }
    // Without a socket the link runs on TCP alone, as with a peer that never offered it.
    if (!open_socket()) return;
    path.agreed = true;
    if (peer_auth_keyed()) {
        if (!open_keyed()) datagram_path_ends();
        return;
    }
    // Unkeyed: each station tells its own secret over the connection; the keys are made
    // from both once the peer's is in.
    if (!link_random(peer_link.datagram.secret_mine, datagram_secret_size)) {
        datagram_path_ends();
        return;
    }
    peer_send(PEER_EXTENSION, extension_datagram_secret, 0, peer_link.datagram.secret_mine);
    path.secret_told = true;
}

void datagram_path_secret(const std::uint8_t* packet) {
    if (!path.agreed || !path.secret_told || peer_auth_keyed() || peer_link.datagram.ready) return;
    const bool is_server = server();
    std::uint8_t secrets[2 * datagram_secret_size];
    const std::uint8_t* theirs = packet + peer_payload_offset;
    std::memcpy(secrets, is_server ? theirs : peer_link.datagram.secret_mine, datagram_secret_size);
    std::memcpy(secrets + datagram_secret_size, is_server ? peer_link.datagram.secret_mine : theirs, datagram_secret_size);
    DatagramKeys keys{};
    // No context beyond the secrets: they are this connection's own.
    if (!datagram_keys(secrets, sizeof secrets, secrets, 0, is_server, &keys)) {
        datagram_path_ends();
        return;
    }
    open_with(keys);
}

void datagram_path_read() {
    const NetSocket socket = peer_link.datagram.socket.load();
    if (socket == no_socket) return;
    for (int i = 0; i < reads_per_notice; ++i) {
        std::uint8_t bytes[datagram_max_size + 1];
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        const int got = net_receive_from(socket, bytes, sizeof bytes, &address, &port);
        if (got < 0) return;
        if (!peer_link.datagram.ready) continue;  // before the keys: nothing can be checked
        const std::uint8_t* packets = nullptr;
        std::size_t count = 0;
        switch (datagram_open(peer_link.datagram.keys.receive, peer_link.datagram.window, bytes, static_cast<std::size_t>(got),
                              &packets, &count)) {
        case DatagramCheck::malformed: ++path.malformed; continue;
        case DatagramCheck::forged: ++path.forged; continue;
        case DatagramCheck::replayed: ++path.replayed; continue;
        case DatagramCheck::ok: break;
        }
        ++path.taken;
        path.heard_us = clock_us();
        // Only an authentic datagram says where the peer is: a stranger cannot turn a
        // Server's datagrams elsewhere.
        if (server() && (address != peer_link.datagram.peer_address || port != peer_link.datagram.peer_port))
            peer_datagram_heard_from(address, port);
        dispatch(packets, count);
    }
}

void datagram_path_tick() {
    if (!path.agreed || !peer_link.datagram.ready || server()) return;
    const std::uint64_t now = clock_us();
    if (path.probed_us != 0 && now - path.probed_us < keep_alive_us) return;
    path.probed_us = now;
    std::uint8_t payload[peer_payload_size];
    clock_probe_payload(now, payload);
    std::uint8_t packet[peer_packet_size];
    peer_packet_build(packet, PEER_EXTENSION, extension_clock_probe, 0, payload);
    peer_datagram_send(packet);
}

bool datagram_path_carries() {
    return path.agreed && path.heard_us != 0 && clock_us() - path.heard_us < heard_within_us;
}

void datagram_path_send(const std::uint8_t* packet) {
    if (path.agreed) peer_datagram_send(packet);
}
