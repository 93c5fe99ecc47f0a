// The keyed link's construction: the primitive against its published vector, the
// handshake and records byte by byte, and every way a third party may meddle refused.
#include "peer/link_auth.h"
#include "station/station_state.h"
#include "peer/link_key.h"
#include "station/link/auth_throttle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const char* text) {
    Bytes out;
    for (std::size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        unsigned value = 0;
        std::sscanf(text + i, "%2x", &value);
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

Bytes counting(std::uint8_t from, std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(from + i);
    return out;
}

LinkKey key_of(const Bytes& bytes) {
    LinkKey key{};
    std::memcpy(key.bytes, bytes.data(), bytes.size());
    key.size = bytes.size();
    return key;
}

Bytes packet_of(std::uint8_t code, std::uint8_t value) {
    Bytes packet(peer_packet_size, 0);
    packet[0] = peer_magic;
    packet[1] = code;
    packet[2] = value;
    return packet;
}

// One side of a link: its session and everything it took from the other side.
struct Side {
    AuthSession session;
    Bytes challenge = Bytes(peer_packet_size);
    Bytes proof;                 // the proof it answered with
    bool opened = false;
    bool failed = false;
    bool refused = false;        // the peer said it refuses our key
    std::vector<Bytes> packets;  // what it would dispatch

    Side(const LinkKey& key, bool server, const Bytes& nonce) {
        EXPECT_TRUE(auth_begin(session, key, server, nonce.data(), challenge.data()));
    }
    Side(const LinkKeyRing& ring, bool server, const Bytes& nonce) {
        EXPECT_TRUE(auth_begin_ring(session, ring, server, nonce.data(), challenge.data()));
    }

    void take(const Bytes& bytes) {
        std::size_t at = 0;
        do {
            AuthOutput out;
            at += auth_take(session, bytes.data() + at, bytes.size() - at, &out);
            switch (out.step) {
            case AuthStep::more: return;
            case AuthStep::failed: failed = true; return;
            case AuthStep::answer: proof.assign(out.packet, out.packet + peer_packet_size); break;
            case AuthStep::open: opened = true; break;
            case AuthStep::answer_open:
                proof.assign(out.packet, out.packet + peer_packet_size);
                opened = true;
                break;
            case AuthStep::refused: refused = true; return;
            case AuthStep::packet: packets.emplace_back(out.packet, out.packet + peer_packet_size); break;
            }
        } while (at < bytes.size());
    }

    Bytes seal(const Bytes& packet) {
        Bytes record(auth_record_size);
        EXPECT_TRUE(auth_seal(session, packet.data(), record.data()));
        return record;
    }
};

const Bytes test_key = counting(0x00, 32);
const Bytes client_nonce = counting(0x10, 16);
const Bytes server_nonce = counting(0x20, 16);

// A client and a server that have done the whole handshake.
struct Linked {
    Side client{key_of(test_key), false, client_nonce};
    Side server{key_of(test_key), true, server_nonce};
    Linked() {
        server.take(client.challenge);
        client.take(server.challenge);
        server.take(client.proof);
        client.take(server.proof);
    }
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(LinkCrypto, HmacSha256GivesThePublishedVector) {
    // RFC 4231, test case 2.
    const char key[] = "Jefe";
    const char data[] = "what do ya want for nothing?";
    std::uint8_t mac[link_hmac_size];
    ASSERT_TRUE(link_hmac_sha256(reinterpret_cast<const std::uint8_t*>(key), 4,
                                 {{reinterpret_cast<const std::uint8_t*>(data), 14},
                                  {reinterpret_cast<const std::uint8_t*>(data) + 14, 14}},
                                 mac));
    EXPECT_EQ(Bytes(mac, mac + 32), hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(LinkCrypto, RandomBytesDifferFromCallToCall) {
    std::uint8_t a[16] = {}, b[16] = {};
    ASSERT_TRUE(link_random(a, sizeof a));
    ASSERT_TRUE(link_random(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
}

TEST(LinkAuth, TheHandshakeAndRecordsAreTheDocumentedBytes) {
    Linked link;
    // Each nonce's last 4 bytes are the key identifier: HMAC-SHA-256(key, "lonvar key id 1"
    // || the nonce's first 12 bytes), its first 4 bytes.
    EXPECT_EQ(link.client.challenge, hex("a5240801101112131415161718191a1b21b28dec"));
    EXPECT_EQ(link.server.challenge, hex("a5240801202122232425262728292a2be183ff71"));
    // HMAC-SHA-256(key, "lonvar link 1 client proof" || client nonce || server nonce), 16 bytes.
    EXPECT_EQ(link.client.proof, hex("a5240901dbde051b3e9dbfd0c012b9ca2c55bb52"));
    EXPECT_EQ(link.server.proof, hex("a5240901b9d92bdc7db5d59b0e171da67f8c1a12"));
    ASSERT_TRUE(link.client.opened);
    ASSERT_TRUE(link.server.opened);

    const Bytes hello = packet_of(33, 0);
    EXPECT_EQ(link.client.seal(hello), hello + hex("e0f8d2907f4efd55d3b63870f71530ea"));
    link.server.seal(hello);  // sequence 0 of the other direction
    EXPECT_EQ(link.server.seal(hello), hello + hex("9123f766626375cf57beda115d1d3541"));
}

TEST(LinkAuth, RecordsPassBothWaysInOrderEvenOneByteAtATime) {
    Linked link;
    std::vector<Bytes> sent;
    Bytes stream;
    for (std::uint8_t value = 0; value < 5; ++value) {
        sent.push_back(packet_of(42, value));
        stream = stream + link.client.seal(sent.back());
    }
    for (std::uint8_t byte : stream) link.server.take({byte});
    EXPECT_EQ(link.server.packets, sent);
    EXPECT_FALSE(link.server.failed);

    link.client.take(link.server.seal(packet_of(49, 'C')));
    EXPECT_EQ(link.client.packets, std::vector<Bytes>{packet_of(49, 'C')});
}

TEST(LinkAuth, EveryMeddlingWithTheHandshakeIsRefusedBeforeAnythingTakesEffect) {
    const Bytes wrong_key = counting(0x01, 32);
    struct Case {
        const char* name;
        std::function<Bytes(const Linked& recorded)> peer_sends;  // what a client sends a fresh server
    };
    const Bytes tune = packet_of(42, 1);
    const std::vector<Case> cases = {
        {"ordinary packets only", [&](const Linked&) { return packet_of(33, 0) + tune; }},
        {"a challenge, then an ordinary packet", [&](const Linked&) { return hex("a5240801") + client_nonce + tune; }},
        {"a proof made with another key",
         [&](const Linked&) {
             Side impostor(key_of(wrong_key), false, client_nonce);
             Side server(key_of(test_key), true, server_nonce);  // the fresh server's nonce
             impostor.take(server.challenge);
             return impostor.challenge + impostor.proof;
         }},
        {"a recorded handshake, replayed",
         [&](const Linked& recorded) { return recorded.client.challenge + recorded.client.proof; }},
        {"the server's own challenge and proof reflected",
         [&](const Linked&) {
             Side server(key_of(test_key), true, server_nonce);
             return server.challenge + server.challenge;
         }},
        {"a challenge of another version", [&](const Linked&) { return hex("a5240802") + client_nonce; }},
        {"the proof first", [&](const Linked& recorded) { return recorded.client.proof; }},
    };
    const Linked recorded;  // a whole handshake a third party saw, with the server nonce of then
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server of now has a fresh nonce.
        Side server(key_of(test_key), true, counting(0x40, 16));
        server.take(c.peer_sends(recorded) + tune + tune);
        EXPECT_TRUE(server.failed);
        EXPECT_FALSE(server.opened);
        EXPECT_TRUE(server.packets.empty());
        // Refused once: nothing more is taken, nothing can be sealed.
        server.failed = false;
        server.take(tune);
        EXPECT_TRUE(server.failed);
        Bytes record(auth_record_size);
        EXPECT_FALSE(auth_seal(server.session, tune.data(), record.data()));
    }
}

TEST(LinkAuth, ARecordThatIsInjectedReplayedReorderedAlteredOrReflectedEndsTheLink) {
    const Bytes tune_on = packet_of(42, 1), tune_off = packet_of(42, 0);
    struct Case {
        const char* name;
        std::function<Bytes(Linked&)> stream;  // what reaches the server after the handshake
        std::size_t obeyed;                    // packets that took effect before the refusal
    };
    const std::vector<Case> cases = {
        {"a packet without its tag", [&](Linked&) { return tune_on + tune_on; }, 0},
        {"a record tagged with a guessed tag", [&](Linked&) { return tune_on + Bytes(16, 0x5A); }, 0},
        {"a record with one bit of its packet changed",
         [&](Linked& l) {
             Bytes r = l.client.seal(tune_off);
             r[2] ^= 1;
             return r;
         },
         0},
        {"a record with one bit of its tag changed",
         [&](Linked& l) {
             Bytes r = l.client.seal(tune_on);
             r[35] ^= 0x80;
             return r;
         },
         0},
        {"a record replayed",
         [&](Linked& l) {
             const Bytes r = l.client.seal(tune_on);
             return r + r;
         },
         1},
        {"two records swapped",
         [&](Linked& l) {
             const Bytes a = l.client.seal(tune_on), b = l.client.seal(tune_off);
             return b + a;
         },
         0},
        {"a record dropped",
         [&](Linked& l) {
             l.client.seal(tune_off);
             return l.client.seal(tune_on);
         },
         0},
        {"the server's own record sent back to it", [&](Linked& l) { return l.server.seal(tune_on); }, 0},
        {"a record of an earlier connection with the same key",
         [&](Linked&) {
             Linked earlier;
             return earlier.client.seal(tune_on);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side client(key_of(test_key), false, client_nonce);
        Side server(key_of(test_key), true, counting(0x50, 16));
        server.take(client.challenge);
        client.take(server.challenge);
        server.take(client.proof);
        client.take(server.proof);
        ASSERT_TRUE(server.opened);
        ASSERT_TRUE(client.opened);
        Linked l;
        l.client.session = client.session;
        l.server.session = server.session;
        server.take(c.stream(l));
        EXPECT_TRUE(server.failed);
        EXPECT_EQ(server.packets.size(), c.obeyed);
    }
}

TEST(LinkAuth, NoKeyStartsNoSession) {
    AuthSession session;
    std::uint8_t challenge[peer_packet_size];
    const Bytes nonce = counting(0, 16);
    EXPECT_FALSE(auth_begin(session, LinkKey{}, true, nonce.data(), challenge));
    LinkKey short_key = key_of(counting(0, 15));
    EXPECT_FALSE(auth_begin(session, short_key, true, nonce.data(), challenge));
    EXPECT_EQ(session.state, AuthState::failed);
}

TEST(LinkKeyFile, TextIsReadOnlyWhenItIsOneKeyOfEnoughBits) {
    const std::string k32(32, 'a'), k64(64, 'F'), k128(128, '0');
    struct Case {
        std::string text;
        std::size_t size;  // 0: no key
    };
    const std::vector<Case> cases = {
        {k64 + "\n", 32},  {k64, 32},          {"  " + k32 + "\r\n\n", 16}, {k128, 64},
        {std::string(30, 'a'), 0},             // 120 bits: too few
        {std::string(130, 'a'), 0},            // more than 512 bits
        {std::string(33, 'a'), 0},             // half a byte
        {k32 + "g", 0},                        // not hexadecimal
        {k32 + " " + k32, 0},                  // two keys
        {"", 0},                               {"\n", 0},
        {"key=" + k64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LinkKey key{};
        EXPECT_EQ(link_key_parse(c.text.data(), c.text.size(), &key), c.size != 0);
        EXPECT_EQ(key.size, c.size);
    }
    LinkKey key{};
    ASSERT_TRUE(link_key_parse("00ff10", 0, &key) == false);
    ASSERT_TRUE(link_key_parse(k64.data(), k64.size(), &key));
    EXPECT_EQ(key.bytes[0], 0xFF);
}

TEST(LinkKeyFile, AGeneratedKeyIsWrittenAndReadBackAndTheFileSitsBesideTheConfig) {
    LinkKey fresh{}, other{};
    ASSERT_TRUE(link_key_generate(&fresh));
    ASSERT_TRUE(link_key_generate(&other));
    EXPECT_EQ(fresh.size, 32u);
    EXPECT_NE(0, std::memcmp(fresh.bytes, other.bytes, 32));
    const std::string text = link_key_text(fresh);
    EXPECT_EQ(text.size(), 65u);
    LinkKey read{};
    ASSERT_TRUE(link_key_parse(text.data(), text.size(), &read));
    EXPECT_EQ(read.size, fresh.size);
    EXPECT_EQ(0, std::memcmp(read.bytes, fresh.bytes, fresh.size));

    EXPECT_EQ(link_key_path_beside("/etc/lonvar/station.cfg"), "/etc/lonvar/lonvar.key");
    EXPECT_EQ(link_key_path_beside("C:\\Ham\\Lonvar\\lonvar.cfg"), "C:\\Ham\\Lonvar\\lonvar.key");
    EXPECT_EQ(link_key_path_beside("lonvar.cfg"), "lonvar.key");
}

TEST(LinkKeyFile, AMissingFileIsNoKeyButAnUnreadableOrWrongOneIsAnError) {
    const auto folder = std::filesystem::temp_directory_path() / ("lonvar-key-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    LinkKey key{};
    std::string why;
    EXPECT_EQ(link_key_load((folder / "none.key").c_str(), &key, &why), LinkKeyLoad::absent);

    EXPECT_EQ(link_key_load(folder.c_str(), &key, &why), LinkKeyLoad::unusable);  // a folder
    EXPECT_FALSE(why.empty());

    std::ofstream(folder / "bad.key") << "not a key\n";
    why.clear();
    EXPECT_EQ(link_key_load((folder / "bad.key").c_str(), &key, &why), LinkKeyLoad::unusable);
    EXPECT_NE(why.find("no link key"), std::string::npos);
    EXPECT_EQ(key.size, 0u);

    std::ofstream(folder / "good.key") << std::string(64, '7') << "\n";
    EXPECT_EQ(link_key_load((folder / "good.key").c_str(), &key, &why), LinkKeyLoad::loaded);
    EXPECT_EQ(key.size, 32u);
    std::filesystem::remove_all(folder);
}

TEST(AuthThrottle, AFailingAddressIsShutOutLongerEachTimeAndAProofClearsIt) {
    AuthThrottle throttle;
    const std::uint32_t a = 0x0100007F, b = 0x0200007F;
    EXPECT_TRUE(auth_throttle_allows(throttle, a, 0));
    auth_throttle_failed(throttle, a, 0);
    EXPECT_FALSE(auth_throttle_allows(throttle, a, 999));
    EXPECT_TRUE(auth_throttle_allows(throttle, a, 1000));
    EXPECT_TRUE(auth_throttle_allows(throttle, b, 500));  // per address
    auth_throttle_failed(throttle, a, 1000);
    EXPECT_FALSE(auth_throttle_allows(throttle, a, 2999));
    EXPECT_TRUE(auth_throttle_allows(throttle, a, 3000));
    for (int i = 0; i < 20; ++i) auth_throttle_failed(throttle, a, 10000);
    EXPECT_FALSE(auth_throttle_allows(throttle, a, 10000 + auth_throttle_longest_ms - 1));
    EXPECT_TRUE(auth_throttle_allows(throttle, a, 10000 + auth_throttle_longest_ms));
    auth_throttle_passed(throttle, a);
    EXPECT_TRUE(auth_throttle_allows(throttle, a, 10000));
}

// A flood of addresses never makes the memory forget a shut-out that still runs: an entry
// is reused once its shut-out ended, and with every entry running, strangers are shut out.
TEST(AuthThrottle, AFloodOfAddressesForgetsNoShutOutThatStillRuns) {
    AuthThrottle throttle;
    const std::uint32_t guesser = 0xFFFF;
    for (int i = 0; i < 6; ++i) auth_throttle_failed(throttle, guesser, 0);  // 32 s
    for (std::uint32_t i = 1; i < auth_throttle_slots; ++i) auth_throttle_failed(throttle, i, 100);
    // The memory is full; a flood of new addresses meanwhile keeps the guesser's entry.
    for (std::uint32_t i = 1000; i < 1200; ++i) auth_throttle_failed(throttle, i, 200);
    EXPECT_FALSE(auth_throttle_allows(throttle, guesser, 31999));
    EXPECT_TRUE(auth_throttle_allows(throttle, guesser, 32000));
    EXPECT_FALSE(auth_throttle_allows(throttle, 1100, 200 + auth_throttle_longest_ms - 1));  // a stranger
    EXPECT_TRUE(auth_throttle_allows(throttle, 1100, 200 + auth_throttle_longest_ms));
    // Once shut-outs have ended, their entries take new addresses, the longest ended first.
    auth_throttle_failed(throttle, 5000, 2000);
    EXPECT_FALSE(auth_throttle_allows(throttle, 5000, 2999));
    EXPECT_FALSE(auth_throttle_allows(throttle, guesser, 2000));
}

namespace {

const Bytes other_key_a = counting(0x40, 32);
const Bytes other_key_b = counting(0x80, 48);
const Bytes stranger_key = counting(0xC0, 32);

LinkKeyRing ring_of(const std::vector<Bytes>& keys) {
    LinkKeyRing ring;
    for (const Bytes& key : keys) ring.keys[ring.count++] = key_of(key);
    return ring;
}

// A station of one key as a Lonvar before the key identifier made it: its nonce all random.
void forget_key_id(Side& side) {
    for (std::size_t i = auth_nonce_random; i < auth_nonce_size; ++i) {
        side.session.nonce_mine[i] ^= 0x5A;
        side.challenge[4 + i] = side.session.nonce_mine[i];
    }
}

}  // namespace

TEST(LinkAuth, TheKeyIdentifierNamesTheKeyAndDiffersOnEveryConnection) {
    std::uint8_t a[auth_key_id_size], b[auth_key_id_size], c[auth_key_id_size];
    const Bytes nonce_one = counting(0x10, 16), nonce_two = counting(0x11, 16);
    ASSERT_TRUE(auth_key_id(key_of(test_key), nonce_one.data(), a));
    ASSERT_TRUE(auth_key_id(key_of(test_key), nonce_two.data(), b));
    ASSERT_TRUE(auth_key_id(key_of(other_key_a), nonce_one.data(), c));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));  // another nonce: another identifier
    EXPECT_NE(0, std::memcmp(a, c, sizeof a));  // another key: another identifier
    // Only the random part counts: the identifier is not taken over itself.
    Bytes other_tail = nonce_one;
    other_tail[15] ^= 1;
    ASSERT_TRUE(auth_key_id(key_of(test_key), other_tail.data(), b));
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // The challenge carries it, and nothing of the key: the rest is the nonce as it was.
    Side client(key_of(test_key), false, nonce_one);
    EXPECT_EQ(Bytes(client.challenge.begin() + 4, client.challenge.begin() + 16), counting(0x10, 12));
    EXPECT_EQ(Bytes(client.challenge.begin() + 16, client.challenge.end()), Bytes(a, a + sizeof a));
}

// A station of several keys (a RemoteSide with its operators) learns which one the peer
// holds from its nonce, or, from a peer that names none, from its proof; a key it does not
// hold is refused however the peer comes.
TEST(LinkAuth, AStationOfSeveralKeysFindsThePeersKeyAtOnceOrFromItsProof) {
    struct Case {
        const char* name;
        Bytes client_key;
        bool names_key;         // the client's nonce carries the key identifier
        std::vector<Bytes> ring;
        bool answers_at_once;   // the server's proof goes out on the client's challenge alone
        int key_index;          // the ring's key the link opens with; -1: refused
    };
    const std::vector<Case> cases = {
        {"a key of the ring, named", other_key_b, true, {other_key_a, other_key_b, test_key}, true, 1},
        {"the ring's first key, named", other_key_a, true, {other_key_a, other_key_b, test_key}, true, 0},
        {"a key of the ring, not named (an older Lonvar)", test_key, false, {other_key_a, other_key_b, test_key},
         false, 2},
        {"a ring of one key, not named", test_key, false, {test_key}, true, 0},
        {"a stranger's key", stranger_key, true, {other_key_a, other_key_b, test_key}, false, -1},
        {"a stranger's key, not named", stranger_key, false, {other_key_a, other_key_b}, false, -1},
        {"a ring of no key", test_key, true, {}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkKeyRing ring = ring_of(c.ring);
        Side server(ring, true, server_nonce);
        Side client(key_of(c.client_key), false, client_nonce);
        if (!c.names_key) forget_key_id(client);
        server.take(client.challenge);
        EXPECT_EQ(!server.proof.empty(), c.answers_at_once);
        client.take(server.challenge);
        ASSERT_FALSE(client.proof.empty());
        server.take(client.proof);
        if (c.key_index < 0) {
            EXPECT_TRUE(server.failed);
            EXPECT_FALSE(server.opened);
            EXPECT_TRUE(server.proof.empty() || c.ring.size() == 1);
            continue;
        }
        ASSERT_TRUE(server.opened);
        EXPECT_EQ(server.session.key_index, c.key_index);
        client.take(server.proof);
        ASSERT_TRUE(client.opened);
        // The link works as with one key: records both ways.
        const Bytes tune = packet_of(42, 1);
        server.take(client.seal(tune));
        client.take(server.seal(tune));
        EXPECT_EQ(server.packets, std::vector<Bytes>{tune});
        EXPECT_EQ(client.packets, std::vector<Bytes>{tune});
    }
}

TEST(LinkAuth, AClientWhoseKeyIsRefusedLearnsItOnlyInPlaceOfTheProof) {
    Bytes refusal = packet_of(36, 18);
    refusal[4] = 1;  // no operator holds the key
    {
        Side client(key_of(test_key), false, client_nonce);
        client.take(Side(key_of(test_key), true, server_nonce).challenge);
        client.take(refusal);
        EXPECT_TRUE(client.refused);
        EXPECT_FALSE(client.opened);
        // Refused is final: nothing more is taken.
        AuthOutput out;
        EXPECT_EQ(auth_take(client.session, refusal.data(), refusal.size(), &out), 0u);
        EXPECT_EQ(out.step, AuthStep::failed);
    }
    {
        // In place of the challenge it is no refusal but a broken handshake.
        Side client(key_of(test_key), false, client_nonce);
        client.take(refusal);
        EXPECT_TRUE(client.failed);
        EXPECT_FALSE(client.refused);
    }
}

// lonvar-remote with its operators as the Client of a ControlPoint: the same, the other
// way round.
TEST(LinkAuth, AClientOfSeveralKeysFindsTheServersKeyToo) {
    for (const bool names_key : {true, false}) {
        SCOPED_TRACE(names_key ? "the Server's nonce names its key" : "an older Server");
        const LinkKeyRing ring = ring_of({other_key_a, test_key});
        Side client(ring, false, client_nonce);
        Side server(key_of(test_key), true, server_nonce);
        if (!names_key) forget_key_id(server);
        client.take(server.challenge);
        EXPECT_EQ(!client.proof.empty(), names_key);
        server.take(client.challenge);
        ASSERT_FALSE(server.proof.empty());
        if (names_key) server.take(client.proof);
        client.take(server.proof);
        if (!names_key) server.take(client.proof);
        EXPECT_TRUE(client.opened);
        EXPECT_TRUE(server.opened);
        EXPECT_EQ(client.session.key_index, 1);
    }
}
