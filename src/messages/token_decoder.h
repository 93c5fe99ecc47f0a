// The bracket tokens of a stored message: [P] [N] [M] [X] and [Sdd] [Kdd] [Wdd] [Hdd]
// become the keyer's buffered-command bytes as the message plays.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Typed keys and played messages alike: a to z become A to Z, every other code stays.
inline std::uint8_t upper_case(std::uint8_t code) {
    return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - ('a' - 'A')) : code;
}

// The decoder's state: 0 plain text, 1 command letter expected, 2 first digit, 3 second
// digit, 4 closing bracket expected. Every message starts in plain text
// (token_decoder_restart): a token that one message left open (it ended or was stopped
// inside it) never takes the next message's text for its argument, as "[K" then "5NN"
// would key the transmitter down for a minute. Its one instance is the messages'
// record's (messages/message_state.h).
struct TokenDecoder {
    std::atomic<std::uint8_t> state{0};
    std::atomic<std::uint8_t> arg{0};  // the argument built from the two digits
    // The command byte of the token whose digits are being read: it is given out together
    // with its argument once the second digit is in, so the two always travel as one item.
    std::atomic<std::uint8_t> command{0};
};

void token_decoder_restart();

// What one character gave: `count` bytes for the keyer path (first, then second), and
// the text of an error box to show the operator, or null.
struct TokenOutput {
    std::uint8_t bytes[2];
    int count;
    const char* box;
};

inline constexpr const char* box_bad_command = "Bad Buf Msg Cmd";
inline constexpr const char* box_token_mismatch = "Message Token Mismatch";

// One step of the decoder for one (already upper-cased) character of a message. A raw
// control code in the text (only a hand-edited config file holds one) gives nothing:
// the keyer would take it as an immediate command.
TokenOutput token_decode(std::uint8_t character);

// Where a token that is still open at the end of the first `n` characters of `text`
// begins (its "["), read from plain text as a message on its own; `n` when none is open.
std::size_t token_open_at(const char* text, std::size_t n);
