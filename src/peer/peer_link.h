// The link's own state: its sockets, the receive buffer, the characters sent and the
// flags Open found, the link key and the connection's session, a keyed Server's
// handshakes, the datagram path and the send lock, in one record with one reset (the
// RemoteSide's watch on a silent link is the station's, in station/link/remote_safety.h).
// Window-thread state, except where a field says otherwise.
#pragma once

#include "peer/handshake_pool.h"
#include "peer/link_auth.h"
#include "peer/net_socket.h"
#include "peer/packet.h"
#include "peer/peer_datagram.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Bytes of the stream not yet making a whole packet. TCP hands over bytes, not packets:
// a packet may come in pieces and several may come in one read.
struct PeerReceiver {
    std::uint8_t held[peer_packet_size];
    std::size_t count;
};

struct PeerLink {
    // The sockets are read by every thread that sends; they change only under the send
    // lock, so a send never goes out on a socket that is being closed or replaced.
    std::atomic<NetSocket> link_socket{no_socket};    // a Server's listener, a Client's connection
    std::atomic<NetSocket> client_socket{no_socket};  // a Server's accepted connection
    bool library_held = false;                        // the socket library is started
    std::uint32_t link_address = 0;                   // network order
    std::uint16_t link_port = 0;
    PeerReceiver receiver{};
    // A Server without "IP Addr Override" listens on every address instead of the one its
    // own host name gives (set by lonvar-remote, whose box's name often means loopback).
    bool server_listens_everywhere = false;

    // Set by a sender whose packet the socket did not take whole: the link is given up
    // (the stream may be out of step, a key-up may be lost), so the window thread ends
    // the connection at its next tick.
    std::atomic<std::uint32_t> torn{0};

    // The characters (PEER_KEY_CHAR and PEER_TYPED_CHAR packets) sent whole on this
    // connection, counted under the send lock; the connection's start sets it to 0.
    std::atomic<std::uint32_t> chars_sent{0};

    // The network flags as Open found them. The link keeps their mode and role until
    // Close: what Setup stores meanwhile is for the next Open, so the packets never move
    // to another socket and a Converse keyer is never unmuted under its peer's contact.
    std::atomic<std::uint32_t> opened_flags{0};
    std::atomic<bool> opened{false};

    // The link key, set once at start-up (size 0: none). Never logged, never shown.
    LinkKey key{};
    // Or the operators' keys, one for each, in the order of the operators' list; replaced
    // whole when that list changes. While an operators' list is in force (even one of no
    // operator: then nobody links), `key` is not used.
    LinkKeyRing operator_keys{};
    bool operators_in_force = false;
    // The connection's session. Changed only under the send lock (peer_send seals with it).
    AuthSession auth{};
    // Packets from the peer that have taken effect on this connection, and whether the peer
    // proved the key on it (window thread; kept after the connection ends, until the next).
    std::uint64_t auth_obeyed = 0;
    bool auth_proved = false;
    // Which connection the session belongs to (under the send lock): a dispatch that ends
    // the connection (and a new one that starts within it) must not let the old stream's
    // bytes through.
    std::uint32_t auth_connection = 0;

    // A keyed Server's handshakes under way, beside the link. Window thread only.
    HandshakeEntry handshake_pool[handshake_pool_size]{};

    PeerDatagram datagram;

    // One packet on the wire at a time, and no socket swapped mid-send (peer_send_lock).
    std::atomic_flag send_lock = ATOMIC_FLAG_INIT;
};

extern PeerLink peer_link;

// No sockets (none is closed: this forgets them), no library held, nothing received, no
// key, no session, no handshake, no datagram path, as at program start. For a fresh start
// in the tests, while no thread sends.
void peer_state_reset();

// The send lock: one packet on the wire at a time, and no socket swapped mid-send.
void peer_send_lock();
void peer_send_unlock();

struct PeerSendGuard {
    PeerSendGuard() { peer_send_lock(); }
    ~PeerSendGuard() { peer_send_unlock(); }
    PeerSendGuard(const PeerSendGuard&) = delete;
    PeerSendGuard& operator=(const PeerSendGuard&) = delete;
};

// The network flags the link goes by: those it was opened with while it is open (from
// Open to Close), the stored ones otherwise.
std::uint32_t peer_link_flags();
// From link_open until link_close: the link's mode and role hold.
void peer_link_hold_flags(std::uint32_t flags);
void peer_link_let_go_flags();

// peer_send, with the characters sent before this packet written into the payload (four
// bytes, little-endian, at payload offset `count_at`) under the send lock, so that no
// other thread's character falls between the count and the packet. The count, via `told`.
int peer_send_telling_chars(std::uint8_t code, std::uint8_t value, std::uint8_t* payload, int count_at,
                            std::uint32_t* told);

// The socket that carries the packets, by the link's NetMode.
NetSocket peer_connection_socket();

// Close a socket field (link_socket or client_socket) under the send lock.
void peer_close_socket(std::atomic<NetSocket>& field);

// Receive: feed stream bytes; every whole packet goes to link_dispatch, in order.
void peer_receive_bytes(PeerReceiver& receiver, const std::uint8_t* bytes, std::size_t count);
// The receive step: one read from the connection socket, its packets dispatched.
enum class PeerRead { data, nothing, closed };
PeerRead peer_receive_step();

