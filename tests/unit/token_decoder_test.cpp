// The bracket-token decoder, step by step, with its state carried from one text to
// the next.
#include "console_fixture.h"

namespace {

struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> boxes;
    bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    out << "bytes";
    for (std::uint8_t b : d.bytes) out << ' ' << std::hex << static_cast<int>(b);
    out << std::dec << " boxes " << d.boxes.size();
    return out;
}

Decoded decode(const std::string& text) {
    Decoded out;
    for (char c : text) {
        const TokenOutput step = token_decode(static_cast<std::uint8_t>(c));
        for (int i = 0; i < step.count; ++i) out.bytes.push_back(step.bytes[i]);
        if (step.box != nullptr) out.boxes.emplace_back(step.box);
    }
    return out;
}

class TokenDecoder : public ConsoleFixture {};

TEST_F(TokenDecoder, TheTokenTable) {
    const std::string bad = "Bad Buf Msg Cmd";
    const std::string mismatch = "Message Token Mismatch";
    struct Case {
        const char* text;
        Decoded decoded;
        int state_after;
    };
    const Case cases[] = {
        {"CQ [S25]TEST[X]", {{0x43, 0x51, 0x20, 0x1C, 0x19, 0x54, 0x45, 0x53, 0x54, 0x1E}, {}}, 0},
        {"[P]", {{0x18, 0x01}, {}}, 0},
        {"[N]", {{0x18, 0x00}, {}}, 0},
        {"[M]", {{0x1B}, {}}, 0},
        {"[X]", {{0x1E}, {}}, 0},
        {"[K07]", {{0x19, 7}, {}}, 0},
        {"[W2A]", {{0x1A, 21}, {}}, 0},   // any character is a digit by its low four bits
        {"[H99]", {{0x1D, 99}, {}}, 0},   // known to the player, though no button makes it
        {"[S123]", {{0x1C, 12, ']'}, {mismatch}}, 0},
        {"[Z]CQ", {{}, {bad, bad, bad, bad}}, 1},  // still waiting for a command letter
        {"[[P]", {{0x18, 0x01}, {bad}}, 0},
        {"[PX", {{0x18, 0x01}, {mismatch}}, 0},  // the character after a token is consumed
        {"[S", {{}, {}}, 2},    // the command waits for its argument
        {"[S4", {{}, {}}, 3},
        {"[S42", {{0x1C, 42}, {}}, 4},
        {"]", {{']'}, {}}, 0},
        {"\x01\xFF", {{0xFF}, {}}, 0},  // a raw control code is no text
        {"\x0B\x18[K\x0B\x05]", {{0x19, (0x0B & 0x0F) * 10 + 5}, {}}, 0},  // but a digit may be anything
    };
    for (const Case& c : cases) {
        message_state.decoder.state = 0;
        EXPECT_EQ(decode(c.text), c.decoded) << c.text;
        EXPECT_EQ(message_state.decoder.state, c.state_after) << c.text;
    }
}

TEST_F(TokenDecoder, StateCarriesFromOneTextToTheNext) {
    EXPECT_EQ(decode("AB[S2"), (Decoded{{'A', 'B'}, {}}));
    EXPECT_EQ(message_state.decoder.state, 3);
    EXPECT_EQ(decode("5]C"), (Decoded{{0x1C, 25, 'C'}, {}}));
    EXPECT_EQ(message_state.decoder.state, 0);

    decode("[");
    EXPECT_EQ(decode("M]"), (Decoded{{0x1B}, {}}));
}

}  // namespace
