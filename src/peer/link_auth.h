// The authenticated link: with a shared link key, two Lonvar stations prove to each
// other that they hold it before any other packet, and every packet after that carries
// a tag that only a holder of the key can make, for this connection, this direction and
// this place in the stream. docs/link-extensions.md describes the bytes.
//
// The handshake (each side, at once when the connection stands):
//   challenge: A5 24 08 01, then a fresh 16-byte random nonce
//   proof:     A5 24 09 01, then the first 16 bytes of
//              HMAC-SHA-256(key, label || client nonce || server nonce)
//              with the label "lonvar link 1 client proof" or "... server proof"
// sent as soon as the peer's challenge is in. Then each direction has a key of its own,
// HMAC-SHA-256(key, "lonvar link 1 client to server" (or "server to client") || nonces),
// and every packet is sent as a record of 36 bytes: the 20-byte packet, then the first 16
// bytes of HMAC-SHA-256(direction key, sequence (8 bytes, big-endian) || packet). The
// sequence counts the records of that direction from 0 and is not sent.
//
// A station may hold several keys (lonvar-remote, one per operator). So that it learns
// which one the peer holds without a round trip, a station with one key makes the last 4
// bytes of its nonce a key identifier: the first 4 bytes of
// HMAC-SHA-256(key, "lonvar key id 1" || the nonce's first 12 bytes). Only a holder of the
// key can make or check it, it differs on every connection, and to anyone else it is as
// random as the rest of the nonce. A station of several keys takes the one whose
// identifier the peer's nonce carries; when none or more than one does (a station that
// sends no identifier), it holds its own proof back until the peer's has shown which key
// it holds, trying each.
//
// This is the pure part: bytes in, steps out. The link (peer_auth.cpp) sends and dispatches.
#pragma once

#include "peer/link_crypto.h"
#include "peer/packet.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t link_key_min_size = 16;  // 128 bits
inline constexpr std::size_t link_key_max_size = 64;

struct LinkKey {
    std::uint8_t bytes[link_key_max_size];
    std::size_t size;  // 0: no key
};

// The keys a station may link with: one, or one for each operator. A handshake takes the
// ring as it stands when the peer's bytes come (window thread).
inline constexpr std::size_t link_ring_most = 256;
struct LinkKeyRing {
    LinkKey keys[link_ring_most];
    std::size_t count = 0;
};

// Kinds of the extension packet (code PEER_EXTENSION) that carry the handshake.
inline constexpr std::uint8_t extension_auth_challenge = 8;
inline constexpr std::uint8_t extension_auth_proof = 9;
inline constexpr std::uint8_t auth_version = 1;  // byte 3 of both

inline constexpr std::size_t auth_nonce_size = 16;
inline constexpr std::size_t auth_proof_size = 16;
inline constexpr std::size_t auth_tag_size = 16;
inline constexpr std::size_t auth_record_size = peer_packet_size + auth_tag_size;
inline constexpr std::size_t auth_key_id_size = 4;  // the nonce's last bytes, from a one-key station
inline constexpr std::size_t auth_nonce_random = auth_nonce_size - auth_key_id_size;

enum class AuthState : std::uint8_t {
    off,                 // no key: the link is today's
    awaiting_challenge,  // our challenge sent, the peer's not yet in
    awaiting_proof,      // our proof sent, the peer's not yet in
    awaiting_which_key,  // several keys, none named: the peer's proof first, then ours
    open,                // the peer proved the key: records both ways
    failed,              // refused or ended: nothing more is taken or sent
};

struct AuthSession {
    AuthState state = AuthState::off;
    bool server = false;
    LinkKey key{};                    // the key of this connection (size 0: not known yet)
    const LinkKeyRing* ring = nullptr;  // several keys: which the peer holds is found in it
    int key_index = -1;               // the ring's key the peer proved; -1: none, or one key
    std::uint8_t nonce_mine[auth_nonce_size]{};
    std::uint8_t nonce_theirs[auth_nonce_size]{};
    std::uint8_t send_key[link_hmac_size]{};
    std::uint8_t receive_key[link_hmac_size]{};
    std::uint64_t send_sequence = 0;
    std::uint64_t receive_sequence = 0;
    std::uint8_t held[auth_record_size]{};  // bytes of the stream not yet a whole record
    std::size_t count = 0;
};

// Start a connection's handshake with a fresh `nonce` (from link_random); `challenge`
// gets the 20 bytes to send first (the nonce's last 4 bytes the key identifier). False
// (state failed) when the key is no key.
bool auth_begin(AuthSession& session, const LinkKey& key, bool server, const std::uint8_t* nonce,
                std::uint8_t* challenge);

// The same with the keys of `ring` (which must outlive the handshake): one key is as
// above; with several the nonce is sent as it is and the peer's tells which key it holds;
// with none every peer is refused once it has sent its proof.
bool auth_begin_ring(AuthSession& session, const LinkKeyRing& ring, bool server, const std::uint8_t* nonce,
                     std::uint8_t* challenge);

// The key identifier a station of `key` puts in the last bytes of its nonce.
bool auth_key_id(const LinkKey& key, const std::uint8_t* nonce, std::uint8_t (&id)[auth_key_id_size]);

enum class AuthStep : std::uint8_t {
    more,    // all bytes taken, no whole record yet
    answer,  // send `packet` (our proof), unsealed, now
    open,    // the peer proved the key
    answer_open,  // the peer proved one of the ring's keys: send `packet` (our proof) now, then open
    refused,      // the peer refused our key and said so (kind 18) before closing (state failed)
    packet,  // `packet` is the peer's, authenticated: dispatch it
    failed,  // the peer failed to authenticate (state failed); take nothing more
};

struct AuthOutput {
    AuthStep step = AuthStep::more;
    std::uint8_t packet[peer_packet_size]{};
};

// Take stream bytes until one step is due; returns how many were taken. Call again with
// the rest while the step is not `more` or `failed`.
std::size_t auth_take(AuthSession& session, const std::uint8_t* bytes, std::size_t count, AuthOutput* out);

// The 36-byte record that carries `packet`; false (nothing to send) unless open.
bool auth_seal(AuthSession& session, const std::uint8_t* packet, std::uint8_t* record);

// The connection has ended: every secret of it wiped, nothing more taken or sent.
void auth_end(AuthSession& session);

// Whether two keys are the same key.
bool auth_same_key(const LinkKey& a, const LinkKey& b);

// Equal in time that does not depend on where they differ.
bool auth_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);
