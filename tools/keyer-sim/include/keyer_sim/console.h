#pragma once
// The line commands a test harness or a person types to the simulator, and
// the one reply line each gets. Kept apart from the pty so it can be tested.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keyer_sim/keyer.h"

namespace keyer_sim {

struct ConsoleReply {
    std::string line;  // without the newline
    bool quit = false;
};

// Carry out one command line on the keyer.
ConsoleReply console_command(Keyer& k, const std::string& line);

// "13 00 04 55": upper-case hex, one space between bytes, empty for none.
std::string hex_bytes(const std::vector<uint8_t>& bytes);

// Hex words such as "C9", "0xc9" or "C9C8" (two digits a byte); nullopt if malformed.
std::optional<std::vector<uint8_t>> parse_hex_words(const std::vector<std::string>& words);

}  // namespace keyer_sim
