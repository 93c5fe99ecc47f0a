// The link key file, `lonvar.key` beside the config file: the key as hexadecimal digits
// on one line (32 to 128 of them: 128 to 512 bits), nothing else but white space.
#pragma once

#include "peer/link_auth.h"

#include <cstddef>
#include <string>

// The key in a key file's text; false when the text holds no valid key.
bool link_key_parse(const char* text, std::size_t size, LinkKey* key);

// A key file's text for `key`: its digits and a line end.
std::string link_key_text(const LinkKey& key);

// A file beside the config file: the folder of `config_path`, then `file_name`.
std::string path_beside_config(const char* config_path, const char* file_name);

// The key file's path: the folder of `config_path`, then lonvar.key.
std::string link_key_path_beside(const char* config_path);

enum class LinkKeyLoad {
    absent,    // no such file: no key, the link is as without one
    loaded,    // `key` holds the key
    unusable,  // there but unreadable or not a key: `why` says which
};

// Read the key file at `path`.
LinkKeyLoad link_key_load(const char* path, LinkKey* key, std::string* why);

// The bytes of a fresh key (32: 256 bits) from the system's random source; false when
// there were none.
bool link_key_generate(LinkKey* key);
