/*
 * Turns link keys into hexadecimal text and back, loads them from a file and makes new ones.
 * Loading reads the file into a fixed buffer and hands it to the parser, which fills the caller's
 * key only once the whole text has passed. Load and generate reset that key first, so an earlier
 * one does not outlive a failed call.
 */
#include "peer/link_key.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t generated_size = 32;
constexpr std::size_t file_limit = 1024;  // a key file is one short line

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool link_key_parse(const char* text, std::size_t size, LinkKey* key) {
    LinkKey found{};
    std::size_t at = 0;
    while (at < size && space(text[at])) ++at;
    std::size_t digits = 0;
    int high = -1;
    for (; at < size && !space(text[at]); ++at) {
        const int value = digit(text[at]);
        // Tested before the store, so a digit past the longest key is refused rather than written
        // beyond it.
        if (value < 0 || digits / 2 >= link_key_max_size) return false;
        if (high < 0) {
            high = value;
        } else {
            // The pair "a5" gives high = 10, then 10 << 4 | 5 = 0xA5, in bytes[0].
            found.bytes[digits / 2] = static_cast<std::uint8_t>(high << 4 | value);
            high = -1;
        }
        ++digits;
    }
    while (at < size && space(text[at])) ++at;
    // Refuses a second word after the white space, an odd digit left without its pair, and a key
    // that is too short, empty text included.
    if (at != size || high >= 0 || digits / 2 < link_key_min_size) return false;
    found.size = digits / 2;
    *key = found;
    link_wipe(&found, sizeof found);
    return true;
}

std::string link_key_text(const LinkKey& key) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < key.size; ++i) {
        text += hex[key.bytes[i] >> 4];
        text += hex[key.bytes[i] & 0x0F];
    }
    return text + "\n";
}

std::string path_beside_config(const char* config_path, const char* file_name) {
    const std::string path = config_path;
    // A colon ends the folder too: "C:my.cfg" gives "C:" plus the name. Without a separator the
    // bare name is left, relative to the current directory.
    const std::size_t slash = path.find_last_of("/\\:");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file_name;
}

std::string link_key_path_beside(const char* config_path) { return path_beside_config(config_path, "lonvar.key"); }

LinkKeyLoad link_key_load(const char* path, LinkKey* key, std::string* why) {
    *key = LinkKey{};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        if (errno == ENOENT) return LinkKeyLoad::absent;
        *why = std::strerror(errno);
        return LinkKeyLoad::unusable;
    }
    char text[file_limit];
    // A read that fills all 1024 bytes is refused below, as the file may go on past the buffer.
    const std::size_t size = std::fread(text, 1, sizeof text, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    LinkKey found{};
    if (failed) {
        *why = "it cannot be read";
    } else if (size == sizeof text || !link_key_parse(text, size, &found)) {
        *why = "it holds no link key (32 to 128 hexadecimal digits on one line)";
    } else {
        *key = found;
        link_wipe(&found, sizeof found);
        link_wipe(text, sizeof text);
        return LinkKeyLoad::loaded;
    }
    link_wipe(text, sizeof text);
    return LinkKeyLoad::unusable;
}

bool link_key_generate(LinkKey* key) {
    *key = LinkKey{};
    if (!link_random(key->bytes, generated_size)) return false;
    key->size = generated_size;
    return true;
}
