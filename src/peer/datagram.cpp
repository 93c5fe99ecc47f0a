/*
 * Derives the two direction keys, then lays out, tags and checks datagrams without touching a
 * socket. Sealing and opening both put the tag over the header and the packets, so a change to
 * either shows up as a wrong tag. Opening checks the shape first, then the tag, then the sequence
 * number. The caller's ReplayWindow is the state that lasts between calls, and it changes only for
 * a datagram whose tag was right.
 */
#include "peer/datagram.h"

#include "peer/link_auth.h"
#include "peer/link_extension.h"

#include <cstring>

namespace {

constexpr char label_client_to_server[] = "lonvar datagram 1 client to server";
constexpr char label_server_to_client[] = "lonvar datagram 1 server to client";

template <std::size_t N>
LinkBytes text(const char (&label)[N]) {
    // N counts the literal's closing null, so N - 1 keeps it out of the HMAC input; both stations
    // must hash the same bytes.
    return {reinterpret_cast<const std::uint8_t*>(label), N - 1};
}

// One packet gives 16 + 20 + 16 = 52 bytes, four give 112.
std::size_t size_for(std::size_t count) { return datagram_header_size + count * peer_packet_size + datagram_tag_size; }

bool tag_of(const std::uint8_t* key, const std::uint8_t* bytes, std::size_t size, std::uint8_t (&tag)[link_hmac_size]) {
    return link_hmac_sha256(key, link_hmac_size, {{bytes, size}}, tag);
}

}  // namespace

bool datagram_keys(const std::uint8_t* secret, std::size_t secret_size, const std::uint8_t* context,
                   std::size_t context_size, bool server, DatagramKeys* keys) {
    std::uint8_t client_to_server[link_hmac_size], server_to_client[link_hmac_size];
    if (!link_hmac_sha256(secret, secret_size, {text(label_client_to_server), {context, context_size}},
                          client_to_server) ||
        !link_hmac_sha256(secret, secret_size, {text(label_server_to_client), {context, context_size}},
                          server_to_client))
        return false;
    // The two ends assign the keys crosswise, so what one seals the other opens. On failure `keys`
    // has not been touched.
    std::memcpy(keys->send, server ? server_to_client : client_to_server, link_hmac_size);
    std::memcpy(keys->receive, server ? client_to_server : server_to_client, link_hmac_size);
    return true;
}

std::size_t datagram_seal(const std::uint8_t* send_key, std::uint64_t sequence, const std::uint8_t* packets,
                          std::size_t count, std::uint8_t* out) {
    // Sequence 0 is refused here because datagram_open takes it for a replay.
    if (count == 0 || count > datagram_max_packets || sequence == 0) return 0;
    std::memset(out, 0, datagram_header_size);
    out[0] = peer_magic;
    out[1] = PEER_EXTENSION;
    out[2] = extension_datagram;
    out[3] = datagram_version;
    // Lowest byte first: sequence 258 puts 2 in out[4] and 1 in out[5].
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    out[12] = static_cast<std::uint8_t>(count);
    std::memcpy(out + datagram_header_size, packets, count * peer_packet_size);
    const std::size_t body = datagram_header_size + count * peer_packet_size;
    std::uint8_t tag[link_hmac_size];
    if (!tag_of(send_key, out, body, tag)) return 0;
    std::memcpy(out + body, tag, datagram_tag_size);
    return body + datagram_tag_size;
}

// On `ok`, `packets` points into `bytes`, so the caller's buffer must stay as it is while they are
// read.
DatagramCheck datagram_open(const std::uint8_t* receive_key, ReplayWindow& window, const std::uint8_t* bytes,
                            std::size_t size, const std::uint8_t** packets, std::size_t* count) {
    if (size < datagram_header_size || bytes[0] != peer_magic || bytes[1] != PEER_EXTENSION ||
        bytes[2] != extension_datagram || bytes[3] != datagram_version)
        return DatagramCheck::malformed;
    const std::size_t n = bytes[12];
    // The size must match exactly, which also keeps the tag inside `bytes`: 52 bytes with a count
    // of 2 are malformed, as two packets need 72.
    if (n == 0 || n > datagram_max_packets || size != size_for(n)) return DatagramCheck::malformed;
    const std::size_t body = datagram_header_size + n * peer_packet_size;
    std::uint8_t tag[link_hmac_size];
    if (!tag_of(receive_key, bytes, body, tag) || !auth_equal(tag, bytes + body, datagram_tag_size))
        return DatagramCheck::forged;
    std::uint64_t sequence = 0;
    for (int i = 0; i < 8; ++i) sequence |= std::uint64_t{bytes[4 + i]} << (8 * i);
    if (sequence == 0) return DatagramCheck::replayed;  // never sent: the numbers start at 1
    if (sequence > window.highest) {
        // From highest 10 to sequence 13 the shift is 3, so the bit for 10 moves from bit 0 to bit
        // 3. Shifting a 64-bit value by 64 or more is undefined, hence the separate case.
        const std::uint64_t shift = sequence - window.highest;
        window.seen = shift >= datagram_window ? 0 : window.seen << shift;
        window.seen |= 1;
        window.highest = sequence;
    } else {
        // With highest 13, sequence 11 is bit 2. The range test comes first so that the shift
        // stays below 64.
        const std::uint64_t below = window.highest - sequence;
        if (below >= datagram_window || (window.seen & (std::uint64_t{1} << below)) != 0)
            return DatagramCheck::replayed;
        window.seen |= std::uint64_t{1} << below;
    }
    *packets = bytes + datagram_header_size;
    *count = n;
    return DatagramCheck::ok;
}
