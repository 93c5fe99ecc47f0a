// The link key at start-up: the key file beside the config file (or where lonvar-remote's
// --key-file says), and whether this machine has what authentication needs.
#pragma once

#include <string>

enum class LinkKeySetup {
    none,     // no key file: the link is as without keys
    keyed,    // a key: only a station with the same key may link
    blocked,  // a key file that cannot be used, or no cryptography: no link at all
};

// Set by link_key_setup: the link stays closed (peer_open refuses), and why, naming the
// file (never anything of the key).
extern bool link_key_blocks_link;
extern std::string link_key_problem;

LinkKeySetup link_key_setup(const std::string& path);
