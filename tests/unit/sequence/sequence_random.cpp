#include "sequence/sequence_random.h"

#include "sequence/sequence_events.h"
#include "sequence/setup_changes.h"
#include "settings/settings_record.h"

#include <iterator>
#include <string>

namespace station_sequence {

namespace {

struct Weighted {
    int choice;
    int weight;
};

// Picks a choice in proportion to its weight: a draw below the total walks down the table and
// loses each weight it passes. The weights in packet_codes add up to 36; a draw of 13 loses 6 and
// 6 again, and the 1 left is below 4, so code 8 comes out. The total is a divisor, so it must be
// above 0.
template <std::size_t N>
int pick(std::mt19937& random, const Weighted (&table)[N]) {
    int total = 0;
    for (const Weighted& w : table) total += w.weight;
    int at = static_cast<int>(random() % static_cast<unsigned>(total));
    for (const Weighted& w : table) {
        if (at < w.weight) return w.choice;
        at -= w.weight;
    }
    return table[0].choice;
}

#define OP(name, weight) {static_cast<int>(Op::name), weight}

// Time passing weighs most: without it nothing reaches the keyer.
constexpr Weighted events[] = {
    OP(type_key, 6),       OP(backspace, 2),      OP(enter, 1),          OP(tune, 3),
    OP(pause, 2),          OP(clear, 2),          OP(wpm_enter, 1),      OP(speed_arrow, 1),
    OP(message_click, 4),  OP(message_edit, 1),   OP(open_close, 2),     OP(exit, 1),
    OP(setup_done, 1),     OP(setup_cancel, 1),   OP(paddles, 2),        OP(pot, 1),
    OP(pushbutton, 2),     OP(pushbuttons_up, 1), OP(break_in, 2),       OP(hold, 2),
    OP(wait, 1),           OP(keyer_bytes, 2),    OP(paddle_letters, 1), OP(keyer_mute, 1),
    OP(port_gone, 1),      OP(connect, 3),        OP(disconnect, 2),     OP(packet, 16),
    OP(packet_bytes, 1),   OP(arrive, 2),         OP(keepalive, 3),      OP(second_station, 1),
    OP(send_trouble, 1),   OP(writer, 12),        OP(reader, 6),         OP(player, 6),
    OP(keyer_clock, 4),    OP(settle, 4),         OP(message_text, 1),   OP(setup_fields, 1),
    OP(extension, 5),      OP(time_ms, 6),        OP(relink, 1),         OP(stop_signal, 1),
};

#undef OP

// Packet codes by their place in the packet event's table (sequence_events.cpp): what
// keys a keyer weighs most.
constexpr Weighted packet_codes[] = {
    {1, 6},  // PEER_KEY_CHAR
    {2, 6},  // PEER_TYPED_CHAR
    {8, 4},  // PEER_TUNE
    {13, 4}, // PEER_PADDLE
    {7, 2},  // PEER_PAUSE
    {6, 2},  // PEER_CLEAR
    {12, 2}, // PEER_STATUS
    {9, 1},  {3, 1}, {4, 1}, {5, 1}, {0, 1}, {10, 1}, {11, 1}, {14, 1}, {15, 1}, {16, 1},
};

// What an operator writes into a message: words mostly, the editor's tokens, bad tokens
// and raw control bytes (pasted) among them. Short texts are message_edit's; here one in
// eight is short, half are long enough to fill the keyer's queue while they play ("[P]",
// 60 to 200 characters, "[N]"), three in eight end at or past what the record holds (the
// editor cuts them there, a token perhaps in half).
std::string message_text_random(std::mt19937& random) {
    static const char* const words[] = {"CQ ", "DE ", "TEST ", "5NN ", "TU ", "73 ",
                                        "K ",  "AR ", "SK ",   "BK ",  "RST ", "cq "};
    static const char* const tokens[] = {"[P]", "[N]", "[S25]", "[W02]", "[K03]", "[M]", "[X]", "[H07]", "[S12]", "[p]"};
    static const char* const bad_tokens[] = {"[Z]",   "[S2",   "[",   "]",  "[P", "[S2X]",
                                             "[[P]]", "[K99]", "[S123]", "[W]", "[]", "[H"};
    const auto any = [&](const auto& table) { return table[random() % std::size(table)]; };
    const auto piece = [&](std::string& text, bool mostly_words) {
        switch (random() % (mostly_words ? 40 : 12)) {
        case 0:
        case 1: text += any(tokens); break;
        case 2: text += any(bad_tokens); break;
        case 3: text += static_cast<char>(1 + random() % 0x1F); break;  // a control byte, Ctrl+K and Ctrl+X among them
        case 4: text += static_cast<char>(0x7F + random() % 0x81); break;
        case 5: text += static_cast<char>('A' + random() % 26); break;
        default: text += any(words); break;
        }
    };
    std::string text;
    std::size_t length = 0;
    switch (random() % 8) {
    case 0: length = random() % 24; break;
    case 1:
    case 2:
    case 3:
    case 4: {
        const std::size_t body = 60 + random() % 141;
        text = "[P]";
        while (text.size() < 3 + body) piece(text, true);
        text.resize(3 + body);
        return text + "[N]";
    }
    case 5:
    case 6: length = settings_text_size - 6 + random() % 12; break;  // 250 to 261
    default: length = settings_text_size + random() % 256; break;
    }
    while (text.size() < length) piece(text, false);
    text.resize(length);
    return text;
}

}  // namespace

std::vector<std::uint8_t> sequence_random(std::mt19937& random) {
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    const auto small = [&] { return static_cast<std::uint8_t>(random() % 3 == 0 ? random() : random() % 3); };
    // What a peer sends to be keyed: letters mostly, buffered commands, anything at all.
    const auto keyed = [&] {
        switch (random() % 5) {
        case 0: return static_cast<std::uint8_t>(0x18 + random() % 7);
        case 1: return byte();
        default: return static_cast<std::uint8_t>('A' + random() % 26);
        }
    };
    std::vector<std::uint8_t> bytes = {byte(), byte(), byte(), byte()};
    const auto add = [&](Op op, std::initializer_list<std::uint8_t> params) {
        bytes.push_back(static_cast<std::uint8_t>(op));
        bytes.insert(bytes.end(), params.begin(), params.end());
    };
    // Most sequences open the station first, and a linked one connects soon after (at a
    // keyed station mostly a peer with the key), and a Lonvar peer announces what it offers.
    const auto peer_kind = [&] { return static_cast<std::uint8_t>(random() % 4 == 0 ? byte() : 0); };
    if (random() % 8 != 0) add(Op::open_close, {0});
    if (random() % 4 != 0) add(Op::connect, {peer_kind()});
    if (random() % 2 != 0) add(Op::extension, {0, static_cast<std::uint8_t>(random() % 4), 0});
    const int count = 10 + static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) {
        const Op op = static_cast<Op>(pick(random, events));
        if (op_takes_no_params(op)) {
            add(op, {});
            continue;
        }
        switch (op) {
        case Op::packet: {
            const int code = pick(random, packet_codes);
            const bool to_key = code == 1 || code == 2;
            add(op, {static_cast<std::uint8_t>(code | (random() % 6 == 0 ? 0x80 : 0)), to_key ? keyed() : small(),
                     byte()});
            break;
        }
        case Op::open_close: add(op, {static_cast<std::uint8_t>(random() % 4 == 0 ? byte() : 0)}); break;
        case Op::connect: add(op, {peer_kind()}); break;
        case Op::extension: {
            // Stamped contacts mostly, made a little while ago; announces, beats, probes.
            const std::uint8_t kind = random() % 2 ? 2 : static_cast<std::uint8_t>(random() % 5);
            add(op, {static_cast<std::uint8_t>(kind | (random() % 6 == 0 ? 0x80 : 0)), small(),
                     static_cast<std::uint8_t>(random() % 60)});
            break;
        }
        case Op::type_key:
            add(op, {static_cast<std::uint8_t>(random() % 4 == 0 ? byte() : 'A' + random() % 26)});
            break;
        case Op::message_edit: {
            const std::uint8_t n = static_cast<std::uint8_t>(random() % 12);
            add(op, {byte(), n});
            static const char alphabet[] = "[PNMXSKWH]0123456789 CQ\x0B\x18";
            for (int c = 0; c < n; ++c) bytes.push_back(static_cast<std::uint8_t>(alphabet[random() % (sizeof alphabet - 1)]));
            break;
        }
        case Op::keyer_bytes:
        case Op::paddle_letters:
        case Op::packet_bytes: {
            const std::uint8_t n = static_cast<std::uint8_t>(random() % 4);
            add(op, {n});
            for (int c = 0; c <= n; ++c) bytes.push_back(byte());
            break;
        }
        case Op::setup_done: add(op, {byte(), byte(), byte(), byte()}); break;
        case Op::message_text: {
            const std::string text = message_text_random(random);
            const std::uint8_t n = static_cast<std::uint8_t>(random() % 6);
            add(op, {n, static_cast<std::uint8_t>(text.size() & 0xFF), static_cast<std::uint8_t>(text.size() >> 8)});
            bytes.insert(bytes.end(), text.begin(), text.end());
            // An operator who has just written a message mostly sends it, and a long one
            // is often left to play a while: long enough to fill the keyer's queue.
            if (random() % 4 == 0) break;
            add(Op::message_click, {n});
            if (text.size() >= 60 && random() % 2 == 0) add(Op::settle, {static_cast<std::uint8_t>(random() % 64)});
            break;
        }
        case Op::setup_fields: {
            // A few changes mostly, now and then many; the probe finds com1 to com3 mostly.
            const unsigned changes = random() % 4 == 0 ? random() % 32 : 1 + random() % 4;
            const bool cancel = random() % 6 == 0;
            const std::uint8_t probe =
                random() % 4 == 0 ? static_cast<std::uint8_t>(random() % 16) : setup_probe_first_three;
            add(op, {static_cast<std::uint8_t>(changes | (cancel ? 0x20 : 0)), probe});
            for (unsigned c = 0; c < changes; ++c) {
                bytes.push_back(static_cast<std::uint8_t>(random() % setup_field_count));
                // A plain number that may pass, a text at an edge or no number at all, any byte.
                switch (random() % 3) {
                case 0: bytes.push_back(static_cast<std::uint8_t>(random() % 100)); break;
                case 1: bytes.push_back(static_cast<std::uint8_t>(0xC0 + random() % 64)); break;
                default: bytes.push_back(byte()); break;
                }
            }
            break;
        }
        default: add(op, {random() % 2 ? small() : byte()}); break;
        }
    }
    return bytes;
}

}  // namespace station_sequence
