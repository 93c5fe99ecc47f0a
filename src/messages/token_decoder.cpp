#include "messages/token_decoder.h"

#include "keyer/keyer_protocol.h"
#include "messages/message_state.h"

void token_decoder_restart() {
    message_state.decoder.state = 0;
    message_state.decoder.arg = 0;
    message_state.decoder.command = 0;
}

namespace {

// Any character counts as a digit, by its low four bits.
constexpr std::uint8_t digit_bits = 0x0F;

enum : std::uint8_t { plain_text, command_letter, first_digit, second_digit, closing_bracket };

TokenOutput none() { return {{0, 0}, 0, nullptr}; }
TokenOutput one(std::uint8_t first) { return {{first, 0}, 1, nullptr}; }
TokenOutput two(std::uint8_t first, std::uint8_t second) { return {{first, second}, 2, nullptr}; }
TokenOutput box(const char* text) { return {{0, 0}, 0, text}; }

// The buffered command that starts a token with an argument, 0 for any other letter.
std::uint8_t argument_command(std::uint8_t letter) {
    switch (letter) {
    case 'S': return buf_speed;
    case 'K': return buf_key;  // PTT and key outputs
    case 'W': return buf_wait;
    case 'H': return buf_hang;
    default: return 0;
    }
}

// The state after one character. Every token without an argument still expects its
// closing bracket; an unknown letter keeps the decoder waiting for a command letter; any
// character counts as a digit; the closing bracket is consumed whether it is one or not.
std::uint8_t next_state(std::uint8_t state, std::uint8_t character) {
    switch (state) {
    case plain_text: return character == '[' ? command_letter : plain_text;
    case command_letter:
        switch (character) {
        case 'P':
        case 'N':
        case 'M':
        case 'X': return closing_bracket;
        default: return argument_command(character) != 0 ? first_digit : command_letter;
        }
    case first_digit: return second_digit;
    case second_digit: return closing_bracket;
    default: return plain_text;
    }
}

}  // namespace

TokenOutput token_decode(std::uint8_t character) {
    const std::uint8_t state = message_state.decoder.state.load();
    message_state.decoder.state = next_state(state, character);
    switch (state) {
    case plain_text:
        if (character == '[') return none();
        return character < first_text_byte ? none() : one(character);
    case command_letter:
        switch (character) {
        case 'P': return two(buf_ptt, switch_on);
        case 'N': return two(buf_ptt, switch_off);
        case 'M': return one(buf_merge);
        case 'X': return one(buf_cancel_speed);
        default: break;
        }
        if (const std::uint8_t command = argument_command(character); command != 0) {
            message_state.decoder.command = command;
            return none();
        }
        return box(box_bad_command);
    case first_digit:
        message_state.decoder.arg = static_cast<std::uint8_t>((character & digit_bits) * 10);
        return none();
    case second_digit:
        message_state.decoder.arg = static_cast<std::uint8_t>(message_state.decoder.arg + (character & digit_bits));
        return two(message_state.decoder.command, message_state.decoder.arg);
    default:
        return character == ']' ? none() : box(box_token_mismatch);
    }
}

std::size_t token_open_at(const char* text, std::size_t n) {
    std::uint8_t state = plain_text;
    std::size_t opened = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t next = next_state(state, upper_case(static_cast<std::uint8_t>(text[i])));
        if (state == plain_text && next != plain_text) opened = i;
        state = next;
    }
    return state == plain_text ? n : opened;
}
