// The link key at start-up: the key file beside the config file (or where lonvar-remote's
// --key-file says), and whether this machine has what authentication needs.
#pragma once

#include <string>

enum class LinkKeySetup {
    none,     // no key file: the link is as without keys
    keyed,    // a key: only a station with the same key may link
    blocked,  // a key file that cannot be used, or no cryptography: no link at all
};

LinkKeySetup link_key_setup(const std::string& path);
