/*
 * Takes one connection from exchanged nonces to tagged records, on bytes alone. auth_begin or
 * auth_begin_ring makes the challenge, auth_take gathers the stream in `held` and passes each
 * whole unit to the handshake or record step, and auth_seal tags what goes out. The session's
 * `state` decides how long a unit is and how it is read. A failed step ends in auth_end, so the
 * session takes nothing more until it is begun again. Sequence numbers are counted at both ends
 * rather than sent, so records must be sent and taken in order, with none left out.
 */
#include "peer/link_auth.h"

#include "peer/link_refusal.h"

#include <cstring>

namespace {

constexpr char label_client_proof[] = "lonvar link 1 client proof";
constexpr char label_server_proof[] = "lonvar link 1 server proof";
constexpr char label_client_to_server[] = "lonvar link 1 client to server";
constexpr char label_server_to_client[] = "lonvar link 1 server to client";
constexpr char label_key_id[] = "lonvar key id 1";

template <std::size_t N>
LinkBytes text(const char (&label)[N]) {
    return {reinterpret_cast<const std::uint8_t*>(label), N - 1};
}

// Both ends must hash the nonces in the same order, client's first, so "mine" and "theirs" swap
// with the role.
const std::uint8_t* client_nonce(const AuthSession& s) { return s.server ? s.nonce_theirs : s.nonce_mine; }
const std::uint8_t* server_nonce(const AuthSession& s) { return s.server ? s.nonce_mine : s.nonce_theirs; }

// HMAC-SHA-256(key, label || client nonce || server nonce).
template <std::size_t N>
bool derive(const AuthSession& s, const char (&label)[N], std::uint8_t (&out)[link_hmac_size]) {
    // Uses whatever key stands in s.key at the moment; key_proved relies on this to try one key
    // after another.
    return link_hmac_sha256(s.key.bytes, s.key.size,
                            {text(label), {client_nonce(s), auth_nonce_size}, {server_nonce(s), auth_nonce_size}},
                            out);
}

void wipe(void* bytes, std::size_t size) { link_wipe(bytes, size); }

void sequence_bytes(std::uint64_t sequence, std::uint8_t (&out)[8]) {
    // Highest byte first: sequence 258 ends in the bytes 1, 2. The datagram header uses the
    // opposite order, so the two are not interchangeable.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(sequence >> (8 * (7 - i)));
}

bool record_tag(const std::uint8_t* key, std::uint64_t sequence, const std::uint8_t* packet,
                std::uint8_t (&tag)[link_hmac_size]) {
    std::uint8_t counter[8];
    sequence_bytes(sequence, counter);
    // The counter is hashed but not sent, so a record repeated, dropped or moved in the stream no
    // longer matches the receiver's count.
    return link_hmac_sha256(key, link_hmac_size, {{counter, sizeof counter}, {packet, peer_packet_size}}, tag);
}

bool handshake_packet(const std::uint8_t* packet, std::uint8_t kind) {
    // 36 is the 0x24 of the documented byte layout.
    return packet[0] == peer_magic && packet[1] == 36 && packet[2] == kind && packet[3] == auth_version;
}

AuthStep fail(AuthSession& s) {
    auth_end(s);
    return AuthStep::failed;
}

// The peer's challenge is in and this connection's key known: our proof, and the keys of
// both directions.
AuthStep answer_with_proof(AuthSession& s, AuthOutput* out, AuthState next, AuthStep step) {
    std::uint8_t proof[link_hmac_size];
    // The label follows our own role, so a proof sent back to its maker does not pass as the other
    // side's. The send key here equals the peer's receive key.
    if (!derive(s, s.server ? label_server_proof : label_client_proof, proof) ||
        !derive(s, s.server ? label_server_to_client : label_client_to_server, s.send_key) ||
        !derive(s, s.server ? label_client_to_server : label_server_to_client, s.receive_key))
        return fail(s);
    std::memset(out->packet, 0, peer_packet_size);
    out->packet[0] = peer_magic;
    out->packet[1] = 36;
    out->packet[2] = extension_auth_proof;
    out->packet[3] = auth_version;
    // Only the first 16 of the HMAC's 32 bytes are sent; the full value is wiped.
    std::memcpy(out->packet + 4, proof, auth_proof_size);
    wipe(proof, sizeof proof);
    s.state = next;
    return step;
}

bool names_key(const LinkKey& key, const std::uint8_t* nonce) {
    std::uint8_t id[auth_key_id_size];
    // Recomputes the identifier from the nonce's first 12 bytes and compares it with the last 4. A
    // failed HMAC counts as no match.
    return auth_key_id(key, nonce, id) && auth_equal(id, nonce + auth_nonce_random, auth_key_id_size);
}

// Several keys: the one whose identifier the peer's nonce carries, when exactly one does.
int key_named(const AuthSession& s) {
    int found = -1;
    for (std::size_t i = 0; i < s.ring->count; ++i) {
        if (!names_key(s.ring->keys[i], s.nonce_theirs)) continue;
        if (found >= 0) return -1;  // two keys of one identifier: the proof decides
        found = static_cast<int>(i);
    }
    return found;
}

void take_key(AuthSession& s, int index) {
    // The key is copied, so a later change to the ring does not alter this connection's key.
    s.key = s.ring->keys[index];
    s.key_index = index;
}

// Several keys and none named: the ring's key whose proof the peer sent, or -1.
int key_proved(AuthSession& s, const std::uint8_t* proof) {
    for (std::size_t i = 0; i < s.ring->count; ++i) {
        s.key = s.ring->keys[i];
        std::uint8_t expected[link_hmac_size];
        // Expects the label of the opposite role, as the proof being checked is the peer's.
        const bool proved = derive(s, s.server ? label_client_proof : label_server_proof, expected) &&
                            auth_equal(expected, proof, auth_proof_size);
        wipe(expected, sizeof expected);
        if (proved) return static_cast<int>(i);
    }
    // Without a match the last key tried must not stay behind, since a nonzero size means the
    // connection's key is known.
    wipe(&s.key, sizeof s.key);
    s.key = LinkKey{};
    return -1;
}

// A whole handshake packet is in `s.held`.
AuthStep take_handshake(AuthSession& s, AuthOutput* out) {
    const std::uint8_t* packet = s.held;
    if (s.state == AuthState::awaiting_challenge) {
        if (!handshake_packet(packet, extension_auth_challenge)) return fail(s);
        std::memcpy(s.nonce_theirs, packet + 4, auth_nonce_size);
        // A peer that sends our own nonce back is reflecting: refused.
        if (auth_equal(s.nonce_theirs, s.nonce_mine, auth_nonce_size)) return fail(s);
        // Size 0 means the session was begun with a ring that did not have exactly one key;
        // otherwise the key is already set and the proof can go out at once.
        if (s.key.size == 0) {
            const int named = key_named(s);
            if (named < 0) {
                // Nothing is sent yet. `more` makes auth_take go on to the next 20 bytes, which
                // should be the peer's proof.
                s.state = AuthState::awaiting_which_key;
                return AuthStep::more;
            }
            take_key(s, named);
        }
        return answer_with_proof(s, out, AuthState::awaiting_proof, AuthStep::answer);
    }
    std::uint32_t ignored = 0;
    // Read before the proof check, which would turn the refusal into a plain failure. It is
    // accepted only in this state, after our own proof has been made.
    if (s.state == AuthState::awaiting_proof && link_refusal_read(packet, &ignored) == LinkRefusal::key_not_held) {
        auth_end(s);
        return AuthStep::refused;
    }
    if (!handshake_packet(packet, extension_auth_proof)) return fail(s);
    if (s.state == AuthState::awaiting_which_key) {
        const int proved = key_proved(s, packet + 4);
        if (proved < 0) return fail(s);
        take_key(s, proved);
        // The peer has already proved itself, so the session opens as soon as our proof is made,
        // with no awaiting_proof in between.
        return answer_with_proof(s, out, AuthState::open, AuthStep::answer_open);
    }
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
    // Counts only records whose tag matched; the first is checked with sequence 0.
    ++s.receive_sequence;
    std::memcpy(out->packet, s.held, peer_packet_size);
    return AuthStep::packet;
}

}  // namespace

bool auth_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::uint8_t differ = 0;
    // Differences are gathered with OR and the loop has no early exit, so a mismatch in the first
    // byte still reads all `size` bytes.
    for (std::size_t i = 0; i < size; ++i) differ |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

bool auth_same_key(const LinkKey& a, const LinkKey& b) {
    // The size is compared first, so a 16-byte key does not equal a longer one that begins with
    // it.
    return a.size == b.size && auth_equal(a.bytes, b.bytes, a.size);
}

bool auth_key_id(const LinkKey& key, const std::uint8_t* nonce, std::uint8_t (&id)[auth_key_id_size]) {
    std::uint8_t mac[link_hmac_size];
    if (!link_hmac_sha256(key.bytes, key.size, {text(label_key_id), {nonce, auth_nonce_random}}, mac)) return false;
    std::memcpy(id, mac, auth_key_id_size);
    wipe(mac, sizeof mac);
    return true;
}

namespace {

// The upper limit also keeps later reads of key.size bytes inside the key's array.
bool usable(const LinkKey& key) { return key.size >= link_key_min_size && key.size <= link_key_max_size; }

void begin(AuthSession& session, bool server, const std::uint8_t* nonce, std::uint8_t* challenge) {
    session.server = server;
    std::memcpy(session.nonce_mine, nonce, auth_nonce_size);
    // One key: the nonce's last bytes name it, for a peer that holds several.
    if (session.key.size != 0) {
        std::uint8_t id[auth_key_id_size];
        // If the HMAC fails, the nonce keeps its own last bytes and the handshake goes on; a peer
        // with several keys then most likely finds none named and waits for our proof.
        if (auth_key_id(session.key, nonce, id)) std::memcpy(session.nonce_mine + auth_nonce_random, id, sizeof id);
    }
    std::memset(challenge, 0, peer_packet_size);
    challenge[0] = peer_magic;
    challenge[1] = 36;
    challenge[2] = extension_auth_challenge;
    challenge[3] = auth_version;
    // Sends nonce_mine, not the caller's `nonce`: the identifier may have replaced its last 4
    // bytes, and both ends must hash the same 16.
    std::memcpy(challenge + 4, session.nonce_mine, auth_nonce_size);
    session.state = AuthState::awaiting_challenge;
}

}  // namespace

bool auth_begin(AuthSession& session, const LinkKey& key, bool server, const std::uint8_t* nonce,
                std::uint8_t* challenge) {
    // Clears whatever an earlier connection left, its counters included, and leaves the state
    // `failed` if the key is then turned down.
    auth_end(session);
    if (!usable(key)) return false;
    session.key = key;
    begin(session, server, nonce, challenge);
    return true;
}

bool auth_begin_ring(AuthSession& session, const LinkKeyRing& ring, bool server, const std::uint8_t* nonce,
                     std::uint8_t* challenge) {
    if (ring.count == 1) {
        const bool begun = auth_begin(session, ring.keys[0], server, nonce, challenge);
        // Set after auth_begin, whose auth_end resets the index to -1.
        if (begun) session.key_index = 0;
        return begun;
    }
    auth_end(session);
    if (ring.count > link_ring_most) return false;  // none: every peer is refused after its proof
    for (std::size_t i = 0; i < ring.count; ++i)
        if (!usable(ring.keys[i])) return false;
    session.ring = &ring;
    begin(session, server, nonce, challenge);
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
        // Worked out afresh for each unit, because the length changes from 20 to 36 once the
        // session is open. With 50 bytes in an open session, the first call takes 36 and returns a
        // packet; the next takes 14 and answers `more`, leaving 22 to come.
        const std::size_t whole = s.state == AuthState::open ? auth_record_size : peer_packet_size;
        std::size_t take = whole - s.count;
        if (take > count - taken) take = count - taken;
        std::memcpy(s.held + s.count, bytes + taken, take);
        s.count += take;
        taken += take;
        if (s.count < whole) break;
        // Cleared before the step runs, so the next unit starts at the front of `held`.
        s.count = 0;
        out->step = s.state == AuthState::open ? take_record(s, out) : take_handshake(s, out);
        if (out->step == AuthStep::more) continue;  // a challenge that named no key: its proof next
        // Stops after one step even with bytes left, as `out` holds a single packet; the caller
        // comes back with the rest.
        return taken;
    }
    return taken;
}

bool auth_seal(AuthSession& s, const std::uint8_t* packet, std::uint8_t* record) {
    if (s.state != AuthState::open) return false;
    std::uint8_t tag[link_hmac_size];
    if (!record_tag(s.send_key, s.send_sequence, packet, tag)) return false;
    // Moves on only once the tag is made, so a failed HMAC uses up no number. After success the
    // record has to be sent, or the peer's count falls behind.
    ++s.send_sequence;
    std::memcpy(record, packet, peer_packet_size);
    std::memcpy(record + peer_packet_size, tag, auth_tag_size);
    return true;
}

void auth_end(AuthSession& s) {
    wipe(&s, sizeof s);
    // The wiped bytes are not a valid starting state by themselves: this restores defaults that
    // are not zero, such as key_index -1.
    s = AuthSession{};
    s.state = AuthState::failed;
}
