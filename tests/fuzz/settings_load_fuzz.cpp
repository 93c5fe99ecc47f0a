// Arbitrary config files, of any length and content, through the loader: the record
// always ends up with our signature, a foreign file is kept whole beside the config file,
// and every text field is read back the way the program reads them.
#include "station/station_state.h"
#include "settings/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

char kept_path[config_path_size + 8];

std::vector<std::uint8_t> read_file(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    std::uint8_t block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (settings_state.config_path[0] == 0) {
        std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "/tmp/lonvar-fuzz-%d.cfg",
                      static_cast<int>(getpid()));
        std::snprintf(kept_path, sizeof kept_path, "%s.bad", settings_state.config_path);
    }
    std::FILE* file = std::fopen(settings_state.config_path, "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::remove(kept_path);

    std::memset(&settings, 0xEE, sizeof settings);  // a record that held something before
    if (settings_load() != 1) __builtin_trap();
    if (settings.signature != settings_signature) __builtin_trap();

    // A foreign file (a short one takes the rest of its signature from the 0xEE record) is
    // kept byte for byte; an empty one and one of ours are not copied.
    static constexpr std::uint8_t ours[4] = {0xA3, 0, 0, 0};
    const bool foreign = size > 0 && (size < 4 || std::memcmp(data, ours, 4) != 0);
    const std::vector<std::uint8_t> kept = read_file(kept_path);
    if (foreign && (kept.size() != size || std::memcmp(kept.data(), data, size) != 0)) __builtin_trap();
    if (!foreign && access(kept_path, F_OK) == 0) __builtin_trap();

    std::size_t total = settings_text(settings.host).size();
    for (const auto& message : settings.messages) total += settings_text(message).size();
    if (total > settings_text_size * (message_count + 1)) __builtin_trap();
    return 0;
}
