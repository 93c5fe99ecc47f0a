// The operators file: who may link to this station, each with a key of their own, and
// whether they may key the transmitter or only listen. One operator a line:
//
//     NAME KEY [key|listen]
//
// NAME: 1 to 32 letters, digits and . _ - / (a call sign such as DL1ABC/P), not "-"
// alone (the operator of a station with one key has no name). KEY: 64 to 128
// hexadecimal digits, or the path of a key file as `lonvar-remote --new-key` writes it
// (relative to the operators file's folder; a path of hexadecimal digits only is written
// "./NAME"). The right is `key` when left out. Blank lines and lines whose first
// character that is not white space is # are skipped. Two lines may not give one name or
// one key: the key says who is linked.
#pragma once

#include "peer/link_auth.h"

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t operator_name_most = 32;
inline constexpr std::size_t operator_key_digits_least = 64;  // 256 bits
inline constexpr std::size_t operator_key_digits_most = 128;  // 512 bits

struct OperatorEntry {
    std::string name;
    LinkKey key{};
    bool may_key = true;  // false: listen only
    unsigned line = 0;    // where the file gives it
};

struct OperatorList {
    std::vector<OperatorEntry> entries;
};

// Read a key file named on a line: false with `why` when it cannot be used.
using OperatorKeyFileReader = bool (*)(const std::string& path, LinkKey* key, std::string* why);

// The list in `text`. `file_name` is how errors name the file ("FILE:LINE: why"); `folder`
// (with its final slash, or empty) is where relative key file paths start. False with
// `error` at the first line that cannot be used; `list` is then left as it was.
bool operator_list_parse(const std::string& text, const std::string& file_name, const std::string& folder,
                         OperatorKeyFileReader read_key_file, OperatorList* list, std::string* error);

// Every key of the list wiped, the list emptied.
void operator_list_wipe(OperatorList* list);
