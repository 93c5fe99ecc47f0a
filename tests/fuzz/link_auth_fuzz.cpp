// The keyed link's receive side under any stream: the handshake and the authenticated
// records, fed in arbitrary pieces, built from a mix of what the station with the key
// sends (its challenge, its proof, its sealed packets) and what anyone else can (any
// bytes, a proof or records made with another key, replays, single bits changed).
//
// The Server holds the one key, or (odd variants) a ring of two keys, the holder's among
// them, that learns the holder's key from the key identifier in its nonce or, where the
// holder's nonce names none (variants whose second bit is set), from its proof.
//
// No crash, and the oracle: the receiving Server opens only on the proof of the holder
// of the key for this connection's nonces, and every packet it lets through is, in
// order, exactly the next packet the holder sealed, taken from exactly that holder's
// record. Nothing else ever takes effect.
#include "fuzz_input.h"
#include "peer/link_auth.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

LinkKey key_of(std::uint8_t fill) {
    LinkKey key{};
    std::memset(key.bytes, fill, 32);
    key.size = 32;
    return key;
}

using Input = FuzzInput;
constexpr auto broken = fuzz_broken;


// Everything before the stream depends only on the client nonce's second byte: made once
// for each of its 256 values (each is many HMACs), and copied for every run.
struct Setup {
    bool made = false;
    LinkKeyRing ring;
    AuthSession server, holder, impostor;
    Bytes holder_proof, impostor_proof;
    std::uint8_t holder_challenge[peer_packet_size];
    std::uint8_t client_nonce[auth_nonce_size];
};

const std::uint8_t server_nonce[auth_nonce_size] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A Client of `k` with `client_nonce`, opened against a Server of `k` with the server nonce
// of the one under test; its proof is kept.
void client_of(const LinkKey& k, const std::uint8_t* client_nonce, bool names_key, AuthSession& client, Bytes& proof,
               std::uint8_t* challenge) {
    AuthSession twin;
    std::uint8_t twin_challenge[peer_packet_size];
    AuthOutput o;
    if (!auth_begin(twin, k, true, server_nonce, twin_challenge) ||
        !auth_begin(client, k, false, client_nonce, challenge))
        broken();
    // A Lonvar before the key identifier: its nonce all random (here: as given).
    if (!names_key) {
        std::memcpy(client.nonce_mine, client_nonce, auth_nonce_size);
        std::memcpy(challenge + 4, client_nonce, auth_nonce_size);
    }
    auth_take(client, twin_challenge, peer_packet_size, &o);
    if (o.step != AuthStep::answer) broken();
    proof.assign(o.packet, o.packet + peer_packet_size);
    auth_take(twin, challenge, peer_packet_size, &o);
    if (o.step != AuthStep::answer) broken();
    auth_take(client, o.packet, peer_packet_size, &o);
    if (o.step != AuthStep::open) broken();
}

const Setup& setup_for(std::uint8_t variant) {
    static Setup setups[256];
    Setup& s = setups[variant];
    if (s.made) return s;
    const LinkKey key = key_of(0x5A);
    const LinkKey other = key_of(0xA5);
    std::memset(s.client_nonce, 0, auth_nonce_size);
    s.client_nonce[0] = 0x11;
    s.client_nonce[1] = variant;
    const bool ring = (variant & 1) != 0;
    const bool names_key = (variant & 2) == 0;
    s.ring.keys[0] = key_of(0x33);
    s.ring.keys[1] = key;
    s.ring.count = 2;
    std::uint8_t server_challenge[peer_packet_size], impostor_challenge[peer_packet_size];
    if (ring ? !auth_begin_ring(s.server, s.ring, true, server_nonce, server_challenge)
             : !auth_begin(s.server, key, true, server_nonce, server_challenge))
        broken();
    client_of(key, s.client_nonce, names_key, s.holder, s.holder_proof, s.holder_challenge);
    // The same nonce, another key.
    client_of(other, s.client_nonce, names_key, s.impostor, s.impostor_proof, impostor_challenge);
    std::memcpy(s.client_nonce, s.holder.nonce_mine, auth_nonce_size);
    s.made = true;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const Setup& setup = setup_for(in.byte());
    AuthSession server = setup.server;
    AuthSession holder = setup.holder;
    AuthSession impostor = setup.impostor;
    const Bytes& holder_proof = setup.holder_proof;
    const Bytes& impostor_proof = setup.impostor_proof;
    const std::uint8_t* holder_challenge = setup.holder_challenge;
    const std::uint8_t* client_nonce = setup.client_nonce;
    AuthOutput out;

    // The stream, and each record the holder sealed, in order, with where it was put.
    Bytes stream;
    std::vector<Bytes> sealed;
    std::vector<Bytes> chunks;
    while (in.more() && stream.size() < 4096) {
        const std::uint8_t op = in.byte();
        Bytes chunk;
        switch (op % 8) {
        case 0: chunk.assign(holder_challenge, holder_challenge + peer_packet_size); break;
        case 1: chunk = holder_proof; break;
        case 2: {
            Bytes packet = in.take(peer_packet_size);
            packet.resize(peer_packet_size);
            Bytes record(auth_record_size);
            auth_seal(holder, packet.data(), record.data());
            sealed.push_back(record);
            chunk = record;
            break;
        }
        case 3: chunk = in.take(in.byte() % 48); break;  // any bytes
        case 4: chunk = impostor_proof; break;
        case 5: {
            Bytes packet = in.take(peer_packet_size);
            packet.resize(peer_packet_size);
            Bytes record(auth_record_size);
            auth_seal(impostor, packet.data(), record.data());
            chunk = record;
            break;
        }
        case 6:  // a replay of something sent before
            if (!chunks.empty()) chunk = chunks[in.byte() % chunks.size()];
            break;
        case 7: {  // the holder's next record with one bit changed: it is not the holder's
            Bytes packet = in.take(peer_packet_size);
            packet.resize(peer_packet_size);
            Bytes record(auth_record_size);
            auth_seal(holder, packet.data(), record.data());
            const std::uint8_t bit = in.byte();
            record[(bit >> 3) % auth_record_size] ^= static_cast<std::uint8_t>(1u << (bit & 7));
            sealed.push_back(Bytes{});  // a sequence number spent on nothing the holder sent
            chunk = record;
            break;
        }
        }
        chunks.push_back(chunk);
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    }

    // Fed in pieces whose sizes the input's first byte picks.
    const std::size_t piece = 1 + data[0] % 40;
    std::size_t at = 0;
    std::size_t obeyed = 0;
    bool failed = false;
    while (at < stream.size() && !failed) {
        const std::size_t end = at + piece < stream.size() ? at + piece : stream.size();
        while (at < end) {
            const AuthState before = server.state;
            const std::size_t taken = auth_take(server, stream.data() + at, end - at, &out);
            at += taken;
            switch (out.step) {
            case AuthStep::more: break;
            case AuthStep::answer:
                if (before != AuthState::awaiting_challenge) broken();
                break;
            case AuthStep::refused: broken(); break;  // a Server is never told that
            case AuthStep::answer_open:
            case AuthStep::open:
                // Only on the holder's proof, for the holder's nonce, with the holder's key.
                if ((out.step == AuthStep::open) != (before == AuthState::awaiting_proof) ||
                    (before != AuthState::awaiting_proof && before != AuthState::awaiting_which_key) ||
                    at < peer_packet_size || !auth_same_key(server.key, key_of(0x5A)) ||
                    std::memcmp(stream.data() + at - peer_packet_size, holder_proof.data(), peer_packet_size) != 0 ||
                    std::memcmp(server.nonce_theirs, client_nonce, auth_nonce_size) != 0)
                    broken();
                break;
            case AuthStep::packet:
                // Exactly the holder's next record, whole, at this place of the stream.
                if (before != AuthState::open || obeyed >= sealed.size() || sealed[obeyed].empty() ||
                    at < auth_record_size ||
                    std::memcmp(stream.data() + at - auth_record_size, sealed[obeyed].data(), auth_record_size) != 0 ||
                    std::memcmp(out.packet, sealed[obeyed].data(), peer_packet_size) != 0)
                    broken();
                ++obeyed;
                break;
            case AuthStep::failed:
                failed = true;
                break;
            }
            if (failed || (taken == 0 && out.step == AuthStep::more)) break;
        }
    }
    // Refused is final: nothing is taken or sealed after it.
    if (failed) {
        const std::uint8_t probe[auth_record_size] = {};
        std::uint8_t record[auth_record_size];
        if (auth_take(server, probe, sizeof probe, &out) != 0 || out.step != AuthStep::failed) broken();
        if (auth_seal(server, probe, record)) broken();
    }
    return 0;
}
