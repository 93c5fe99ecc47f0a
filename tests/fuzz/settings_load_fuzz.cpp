// Arbitrary config files, of any length and content, through the loader, then every
// text field read back the way the program reads them.
#include "app/console_state.h"
#include "settings/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (console.config_path[0] == 0)
        std::snprintf(console.config_path, sizeof console.config_path, "/tmp/lonvar-fuzz-%d.cfg",
                      static_cast<int>(getpid()));
    std::FILE* file = std::fopen(console.config_path, "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::memset(&settings, 0xEE, sizeof settings);  // a record that held something before
    settings_load();

    std::size_t total = settings_text(settings.host).size();
    for (const auto& message : settings.messages) total += settings_text(message).size();
    if (total > settings_text_size * (message_count + 1)) __builtin_trap();
    return 0;
}
