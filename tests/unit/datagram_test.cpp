// The link's datagram, byte by byte, and its checks: a table of what a receiver gets for
// each datagram (authentic, duplicate, old, reordered, forged, malformed), in order.
#include "peer/datagram.h"
#include "peer/link_extension.h"
#include "peer/paddle_stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two digits, a space and the terminator fill the four bytes of two. The last byte gets no space,
// so A5 and 24 give "A5 24", and a size of 0 gives an empty string.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, i + 1 < size ? "%02X " : "%02X", bytes[i]);
        out += two;
    }
    return out;
}

// Writes one whole packet, so the caller's buffer needs peer_packet_size bytes.
void stamp_packet(std::uint8_t contacts, std::uint64_t stamp_us, std::uint8_t* packet) {
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, stamp_us}, payload);
    peer_packet_build(packet, PEER_EXTENSION, extension_paddle_stamp, 0, payload);
}

// The example of the extension note: key 00 01 ... 1F, client nonce 10 ... 1F, server
// nonce 20 ... 2F; the client's first datagram carries the left contact closed at 5 s.
TEST(DatagramBytes, TheExampleOfTheNoteByteByByte) {
    std::uint8_t key[32], nonces[32];
    // The nonces run on from 10 to 2F: the first 16 bytes are the client's, the last 16 the
    // server's.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i), nonces[i] = static_cast<std::uint8_t>(0x10 + i);
    DatagramKeys client{}, server{};
    // Both sides derive from the same key and nonces; only the flag differs, false for the client
    // and true for the server, and it swaps which key sends and which receives.
    ASSERT_TRUE(datagram_keys(key, sizeof key, nonces, sizeof nonces, false, &client));
    ASSERT_TRUE(datagram_keys(key, sizeof key, nonces, sizeof nonces, true, &server));
    // Each direction its own key; what one sends with the other receives with.
    EXPECT_EQ(std::memcmp(client.send, server.receive, link_hmac_size), 0);
    EXPECT_EQ(std::memcmp(server.send, client.receive, link_hmac_size), 0);
    // With one key for both directions, a station's own datagram sent back to it would pass the
    // tag check.
    EXPECT_NE(std::memcmp(client.send, client.receive, link_hmac_size), 0);

    std::uint8_t packet[peer_packet_size];
    stamp_packet(2, 5000000, packet);
    std::uint8_t datagram[datagram_max_size];
    const std::size_t size = datagram_seal(client.send, 1, packet, 1, datagram);
    // 16 bytes of header, one packet of 20 and 16 bytes of tag.
    ASSERT_EQ(size, 52u);
    // Bytes 4 to 11 are the sequence, low byte first, and byte 12 is the number of packets.
    EXPECT_EQ(hex(datagram, 16), "A5 24 0D 01 01 00 00 00 00 00 00 00 01 00 00 00");
    // The contacts stand at packet offset 4 and the stamp follows, low byte first: 5000000 is
    // 4C4B40 in hex, so 40 4B 4C.
    EXPECT_EQ(hex(datagram + 16, 20), "A5 24 03 00 02 40 4B 4C 00 00 00 00 00 00 00 00 00 00 00 00");
    // The tag: the first 16 bytes of HMAC-SHA-256(K, bytes 0 to 35).
    std::uint8_t tag[link_hmac_size];
    ASSERT_TRUE(link_hmac_sha256(client.send, link_hmac_size, {{datagram, 36}}, tag));
    EXPECT_EQ(std::memcmp(datagram + 36, tag, 16), 0);
    // The tag computed above follows whatever key was derived; these fixed bytes also catch a
    // change in the key derivation that both sides would share.
    EXPECT_EQ(hex(datagram + 36, 16), "51 BA 29 21 B2 AD 7B 8E E4 D9 D0 CC 38 1D 26 67");
}

// One row of the replay table. The change is made after sealing, so the tag no longer fits, except
// for other_key, which picks the key to seal with. The sequence may repeat from row to row.
struct Arrival {
    const char* what;
    std::uint64_t sequence;
    enum Change { none, flip_packet, flip_tag, other_key, cut, count_five, count_two } change;
    DatagramCheck expect;
};

// The rows depend on their order, since each is judged against what the earlier ones left in the
// window. Once 100 is taken, 37 (63 below) still fits, while 36 (64 below) and 5 are refused
// although neither was seen. Refused rows must leave no mark: 4 and 101 are taken whole after
// their damaged copies failed.
TEST(DatagramReplay, EachDatagramIsTakenOnceWhateverItsOrderAndNothingForgedIsTaken) {
    std::uint8_t key[16] = {1, 2, 3};
    DatagramKeys keys{}, other{};
    // The nonce length is 0, so the pointer passed for the nonces adds nothing to the derivation.
    // The two sets differ only in the side flag, which makes other.send the key of the opposite
    // direction.
    ASSERT_TRUE(datagram_keys(key, sizeof key, key, 0, false, &keys));
    ASSERT_TRUE(datagram_keys(key, sizeof key, key, 0, true, &other));
    const Arrival arrivals[] = {
        {"the first", 1, Arrival::none, DatagramCheck::ok},
        {"the first again (a duplicate)", 1, Arrival::none, DatagramCheck::replayed},
        {"a later one", 3, Arrival::none, DatagramCheck::ok},
        {"an earlier one after it (reordered)", 2, Arrival::none, DatagramCheck::ok},
        {"that one again", 2, Arrival::none, DatagramCheck::replayed},
        {"a packet altered", 4, Arrival::flip_packet, DatagramCheck::forged},
        {"the tag altered", 4, Arrival::flip_tag, DatagramCheck::forged},
        {"made with the other direction's key", 4, Arrival::other_key, DatagramCheck::forged},
        {"4 itself: a forged 4 marked nothing", 4, Arrival::none, DatagramCheck::ok},
        {"a jump ahead", 100, Arrival::none, DatagramCheck::ok},
        {"63 below the highest, not seen", 37, Arrival::none, DatagramCheck::ok},
        {"64 below: older than the window", 36, Arrival::none, DatagramCheck::replayed},
        {"far behind", 5, Arrival::none, DatagramCheck::replayed},
        {"cut short", 101, Arrival::cut, DatagramCheck::malformed},
        {"a count above four", 101, Arrival::count_five, DatagramCheck::malformed},
        {"a count its size does not have", 101, Arrival::count_two, DatagramCheck::malformed},
        {"101 whole", 101, Arrival::none, DatagramCheck::ok},
    };
    ReplayWindow window;
    std::uint8_t packet[peer_packet_size];
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.what);
        // The stamp follows the sequence (4 gives 1004), so the comparison below would notice the
        // packet of another row.
        stamp_packet(1, 1000 + a.sequence, packet);
        std::uint8_t datagram[datagram_max_size + 8];
        std::size_t size =
            datagram_seal(a.change == Arrival::other_key ? other.send : keys.send, a.sequence, packet, 1, datagram);
        ASSERT_EQ(size, 52u);
        switch (a.change) {
        // Byte 20 is the contacts byte, 16 of header plus 4 into the packet; the flip turns
        // contacts 1 into 0.
        case Arrival::flip_packet: datagram[20] ^= 0x01; break;
        case Arrival::flip_tag: datagram[size - 1] ^= 0x80; break;
        case Arrival::cut: size -= 1; break;
        // The count is under the tag, so the tag is wrong here too; malformed is expected because
        // the shape is judged before the tag. A count of 2 would need 72 bytes, not 52.
        case Arrival::count_five: datagram[12] = 5; break;
        case Arrival::count_two: datagram[12] = 2; break;
        default: break;
        }
        const std::uint8_t* packets = nullptr;
        std::size_t count = 0;
        // Opened with the key it was sealed with: the send key of one side is the receive key of
        // the other.
        EXPECT_EQ(datagram_open(keys.send, window, datagram, size, &packets, &count), a.expect);
        if (a.expect == DatagramCheck::ok) {
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(std::memcmp(packets, packet, peer_packet_size), 0);
        }
    }
}

TEST(DatagramBytes, UpToFourPacketsAndNoSequenceZero) {
    std::uint8_t key[16] = {9};
    DatagramKeys keys{};
    ASSERT_TRUE(datagram_keys(key, sizeof key, key, 0, true, &keys));
    std::uint8_t packets[5 * peer_packet_size];
    // Five packets are built although four is the limit, so the call that asks for five has real
    // bytes behind it. Their contacts run 0, 1, 2, 0, 1.
    for (int i = 0; i < 5; ++i) stamp_packet(static_cast<std::uint8_t>(i % 3), 100 + i, packets + i * peer_packet_size);
    std::uint8_t datagram[datagram_max_size];
    // A seal that is refused returns size 0: for sequence 0, for no packets and for more than
    // four.
    EXPECT_EQ(datagram_seal(keys.send, 0, packets, 1, datagram), 0u);
    EXPECT_EQ(datagram_seal(keys.send, 1, packets, 0, datagram), 0u);
    EXPECT_EQ(datagram_seal(keys.send, 1, packets, 5, datagram), 0u);
    const std::size_t size = datagram_seal(keys.send, 7, packets, 4, datagram);
    // The largest datagram: 16 of header, four packets of 20 and 16 of tag make 112 bytes.
    ASSERT_EQ(size, datagram_max_size);
    ReplayWindow window;
    const std::uint8_t* taken = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(datagram_open(keys.send, window, datagram, size, &taken, &count), DatagramCheck::ok);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::memcmp(taken, packets, 4 * peer_packet_size), 0);
    // Sequence 0 is never sent: one with a good tag is still refused.
    std::memset(datagram + 4, 0, 8);
    std::uint8_t tag[link_hmac_size];
    // The sequence is under the tag, so the tag is made again over everything before it; with the
    // old one the result would be forged and the rule on sequence 0 would go untested.
    ASSERT_TRUE(link_hmac_sha256(keys.send, link_hmac_size, {{datagram, size - datagram_tag_size}}, tag));
    std::memcpy(datagram + size - datagram_tag_size, tag, datagram_tag_size);
    // A new window has taken nothing, so the refusal can only come from the sequence being 0, not
    // from the 7 taken above.
    ReplayWindow fresh;
    EXPECT_EQ(datagram_open(keys.send, fresh, datagram, size, &taken, &count), DatagramCheck::replayed);
}

}  // namespace
