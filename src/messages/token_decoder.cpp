#include "messages/token_decoder.h"

std::atomic<std::uint8_t> token_state{0};
std::atomic<std::uint8_t> token_arg{0};
std::atomic<std::uint8_t> token_command{0};

namespace {

enum : std::uint8_t { plain_text, command_letter, first_digit, second_digit, closing_bracket };

TokenOutput none() { return {{0, 0}, 0, nullptr}; }
TokenOutput one(std::uint8_t first) { return {{first, 0}, 1, nullptr}; }
TokenOutput two(std::uint8_t first, std::uint8_t second) { return {{first, second}, 2, nullptr}; }
TokenOutput box(const char* text) { return {{0, 0}, 0, text}; }

// The buffered command that starts a token with an argument, 0 for any other letter.
std::uint8_t argument_command(std::uint8_t letter) {
    switch (letter) {
    case 'S': return 0x1C;  // speed
    case 'K': return 0x19;  // key (PTT and key outputs)
    case 'W': return 0x1A;  // wait
    case 'H': return 0x1D;
    default: return 0;
    }
}

}  // namespace

TokenOutput token_decode(std::uint8_t character) {
    switch (token_state.load()) {
    case plain_text:
        if (character == '[') {
            token_state = command_letter;
            return none();
        }
        return character < 0x20 ? none() : one(character);
    case command_letter: {
        // Every token without an argument still expects its closing bracket.
        switch (character) {
        case 'P': token_state = closing_bracket; return two(0x18, 0x01);
        case 'N': token_state = closing_bracket; return two(0x18, 0x00);
        case 'M': token_state = closing_bracket; return one(0x1B);
        case 'X': token_state = closing_bracket; return one(0x1E);
        default: break;
        }
        if (const std::uint8_t command = argument_command(character); command != 0) {
            token_command = command;
            token_state = first_digit;
            return none();
        }
        // An unknown letter: the decoder keeps waiting for a command letter.
        return box(box_bad_command);
    }
    case first_digit:
        // Any character counts as a digit by its low four bits, unchecked.
        token_arg = static_cast<std::uint8_t>((character & 0x0F) * 10);
        token_state = second_digit;
        return none();
    case second_digit:
        token_arg = static_cast<std::uint8_t>(token_arg + (character & 0x0F));
        token_state = closing_bracket;
        return two(token_command, token_arg);
    default:
        // The closing bracket is consumed whether it is one or not.
        token_state = plain_text;
        return character == ']' ? none() : box(box_token_mismatch);
    }
}
