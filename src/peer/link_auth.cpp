#include "peer/link_auth.h"

#include <cstring>

namespace {

constexpr char label_client_proof[] = "lonvar link 1 client proof";
constexpr char label_server_proof[] = "lonvar link 1 server proof";
constexpr char label_client_to_server[] = "lonvar link 1 client to server";
constexpr char label_server_to_client[] = "lonvar link 1 server to client";

template <std::size_t N>
LinkBytes text(const char (&label)[N]) {
    return {reinterpret_cast<const std::uint8_t*>(label), N - 1};
}

const std::uint8_t* client_nonce(const AuthSession& s) { return s.server ? s.nonce_theirs : s.nonce_mine; }
const std::uint8_t* server_nonce(const AuthSession& s) { return s.server ? s.nonce_mine : s.nonce_theirs; }

// HMAC-SHA-256(key, label || client nonce || server nonce).
template <std::size_t N>
bool derive(const AuthSession& s, const char (&label)[N], std::uint8_t (&out)[link_hmac_size]) {
    return link_hmac_sha256(s.key.bytes, s.key.size,
                            {text(label), {client_nonce(s), auth_nonce_size}, {server_nonce(s), auth_nonce_size}},
                            out);
}

void wipe(void* bytes, std::size_t size) {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(bytes);
    while (size-- > 0) *p++ = 0;
}

void sequence_bytes(std::uint64_t sequence, std::uint8_t (&out)[8]) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(sequence >> (8 * (7 - i)));
}

bool record_tag(const std::uint8_t* key, std::uint64_t sequence, const std::uint8_t* packet,
                std::uint8_t (&tag)[link_hmac_size]) {
    std::uint8_t counter[8];
    sequence_bytes(sequence, counter);
    return link_hmac_sha256(key, link_hmac_size, {{counter, sizeof counter}, {packet, peer_packet_size}}, tag);
}

bool handshake_packet(const std::uint8_t* packet, std::uint8_t kind) {
    return packet[0] == peer_magic && packet[1] == 36 && packet[2] == kind && packet[3] == auth_version;
}

AuthStep fail(AuthSession& s) {
    auth_end(s);
    return AuthStep::failed;
}

// A whole handshake packet is in `s.held`.
AuthStep take_handshake(AuthSession& s, AuthOutput* out) {
    const std::uint8_t* packet = s.held;
    if (s.state == AuthState::awaiting_challenge) {
        if (!handshake_packet(packet, extension_auth_challenge)) return fail(s);
        std::memcpy(s.nonce_theirs, packet + 4, auth_nonce_size);
        // A peer that sends our own nonce back is reflecting: refused.
        if (auth_equal(s.nonce_theirs, s.nonce_mine, auth_nonce_size)) return fail(s);
        std::uint8_t proof[link_hmac_size];
        if (!derive(s, s.server ? label_server_proof : label_client_proof, proof) ||
            !derive(s, s.server ? label_server_to_client : label_client_to_server, s.send_key) ||
            !derive(s, s.server ? label_client_to_server : label_server_to_client, s.receive_key))
            return fail(s);
        std::memset(out->packet, 0, peer_packet_size);
        out->packet[0] = peer_magic;
        out->packet[1] = 36;
        out->packet[2] = extension_auth_proof;
        out->packet[3] = auth_version;
        std::memcpy(out->packet + 4, proof, auth_proof_size);
        wipe(proof, sizeof proof);
        s.state = AuthState::awaiting_proof;
        return AuthStep::answer;
    }
    if (!handshake_packet(packet, extension_auth_proof)) return fail(s);
    std::uint8_t expected[link_hmac_size];
    if (!derive(s, s.server ? label_client_proof : label_server_proof, expected)) return fail(s);
    const bool proved = auth_equal(expected, packet + 4, auth_proof_size);
    wipe(expected, sizeof expected);
    if (!proved) return fail(s);
    s.state = AuthState::open;
    return AuthStep::open;
}

AuthStep take_record(AuthSession& s, AuthOutput* out) {
    std::uint8_t tag[link_hmac_size];
    if (!record_tag(s.receive_key, s.receive_sequence, s.held, tag) ||
        !auth_equal(tag, s.held + peer_packet_size, auth_tag_size))
        return fail(s);
    ++s.receive_sequence;
    std::memcpy(out->packet, s.held, peer_packet_size);
    return AuthStep::packet;
}

}  // namespace

bool auth_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < size; ++i) differ |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

bool auth_begin(AuthSession& session, const LinkKey& key, bool server, const std::uint8_t* nonce,
                std::uint8_t* challenge) {
    auth_end(session);
    if (key.size < link_key_min_size || key.size > link_key_max_size) return false;
    session.key = key;
    session.server = server;
    std::memcpy(session.nonce_mine, nonce, auth_nonce_size);
    std::memset(challenge, 0, peer_packet_size);
    challenge[0] = peer_magic;
    challenge[1] = 36;
    challenge[2] = extension_auth_challenge;
    challenge[3] = auth_version;
    std::memcpy(challenge + 4, nonce, auth_nonce_size);
    session.state = AuthState::awaiting_challenge;
    return true;
}

std::size_t auth_take(AuthSession& s, const std::uint8_t* bytes, std::size_t count, AuthOutput* out) {
    out->step = AuthStep::more;
    if (s.state == AuthState::off || s.state == AuthState::failed) {
        out->step = AuthStep::failed;
        return 0;
    }
    std::size_t taken = 0;
    while (taken < count) {
        const std::size_t whole = s.state == AuthState::open ? auth_record_size : peer_packet_size;
        std::size_t take = whole - s.count;
        if (take > count - taken) take = count - taken;
        std::memcpy(s.held + s.count, bytes + taken, take);
        s.count += take;
        taken += take;
        if (s.count < whole) break;
        s.count = 0;
        out->step = s.state == AuthState::open ? take_record(s, out) : take_handshake(s, out);
        return taken;
    }
    return taken;
}

bool auth_seal(AuthSession& s, const std::uint8_t* packet, std::uint8_t* record) {
    if (s.state != AuthState::open) return false;
    std::uint8_t tag[link_hmac_size];
    if (!record_tag(s.send_key, s.send_sequence, packet, tag)) return false;
    ++s.send_sequence;
    std::memcpy(record, packet, peer_packet_size);
    std::memcpy(record + peer_packet_size, tag, auth_tag_size);
    return true;
}

void auth_end(AuthSession& s) {
    wipe(&s, sizeof s);
    s = AuthSession{};
    s.state = AuthState::failed;
}
