// The link's datagram parser and replay window under any arrivals: a mix of datagrams the
// peer sealed (at any sequence number, some sent again, in any order), the same with bits
// changed or cut, datagrams made with another key, and any bytes at all.
//
// No crash, and the oracle: every datagram the receiver takes is, byte for byte, one the
// peer sealed, its packets are that datagram's own (one to four, inside the bytes given),
// and no sequence number is ever taken twice. Whatever else arrives is never taken.
#include "fuzz_input.h"
#include "peer/datagram.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using Input = FuzzInput;
constexpr auto broken = fuzz_broken;

struct Keys {
    DatagramKeys peer{}, stranger{};
    Keys() {
        const std::uint8_t secret[30] = {7, 7, 7};
        const std::uint8_t guess[30] = {7, 7, 8};
        if (!datagram_keys(secret, sizeof secret, secret, 0, false, &peer) ||
            !datagram_keys(guess, sizeof guess, guess, 0, false, &stranger))
            broken();
    }
};

Bytes seal(const std::uint8_t* key, std::uint64_t sequence, Input& in) {
    const std::size_t count = 1 + in.byte() % datagram_max_packets;
    std::uint8_t packets[datagram_max_packets * peer_packet_size];
    for (std::size_t i = 0; i < count * peer_packet_size; ++i) packets[i] = in.byte();
    std::uint8_t out[datagram_max_size];
    const std::size_t size = datagram_seal(key, sequence, packets, count, out);
    return Bytes(out, out + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    Input in{data, size};
    ReplayWindow window;
    std::map<std::uint64_t, Bytes> sealed;  // what the peer sealed, by sequence
    std::vector<Bytes> sent;                // the peer's, for sending again
    std::set<std::uint64_t> taken;
    std::uint64_t next = 1;
    while (in.more()) {
        Bytes datagram;
        const std::uint8_t what = in.byte();
        switch (what % 6) {
        case 0: {  // the peer's next, or one far ahead
            const std::uint64_t sequence = (what & 0x80) ? next + in.byte() * 17 : next;
            next = sequence + 1;
            datagram = seal(keys.peer.send, sequence, in);
            if (!datagram.empty()) {
                sealed[sequence] = datagram;
                sent.push_back(datagram);
            }
            break;
        }
        case 1:  // one of the peer's again
            if (!sent.empty()) datagram = sent[in.byte() % sent.size()];
            break;
        case 2:  // one of the peer's with a bit changed, or cut, or grown
            if (!sent.empty()) {
                datagram = sent[in.byte() % sent.size()];
                const std::uint8_t how = in.byte();
                if (how < 128)
                    datagram[how % datagram.size()] ^= static_cast<std::uint8_t>(1u << (in.byte() % 8));
                else if (how < 192)
                    datagram.resize(datagram.size() - 1 - in.byte() % datagram.size());
                else
                    datagram.push_back(in.byte());
            }
            break;
        case 3:  // a stranger's, at any sequence
            datagram = seal(keys.stranger.send, 1 + in.byte(), in);
            break;
        default: {  // any bytes
            const std::size_t n = in.byte() % (datagram_max_size + 8);
            for (std::size_t i = 0; i < n; ++i) datagram.push_back(in.byte());
            break;
        }
        }
        const std::uint8_t* packets = nullptr;
        std::size_t count = 0;
        const DatagramCheck check =
            datagram_open(keys.peer.send, window, datagram.data(), datagram.size(), &packets, &count);
        if (check != DatagramCheck::ok) continue;
        std::uint64_t sequence = 0;
        for (int i = 0; i < 8; ++i) sequence |= std::uint64_t{datagram[4 + i]} << (8 * i);
        const auto original = sealed.find(sequence);
        if (original == sealed.end() || original->second != datagram) broken();
        if (!taken.insert(sequence).second) broken();
        if (count < 1 || count > datagram_max_packets) broken();
        if (packets != datagram.data() + datagram_header_size) broken();
        if (datagram_header_size + count * peer_packet_size + datagram_tag_size != datagram.size()) broken();
    }
    return 0;
}
