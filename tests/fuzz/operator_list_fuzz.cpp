// The operators file under any text: no crash, and what it takes is what a line may say:
// names of 1 to 32 of the allowed characters, never "-", none twice; keys of 32 to 64
// bytes, none twice; a key file named on a line read only through the reader given.
#include "peer/operator_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A key file "k" holds a key; every other path is not there.
bool read_key_file(const std::string& path, LinkKey* key, std::string* why) {
    if (path != "/f/k") {
        *why = "No such file or directory";
        return false;
    }
    std::memset(key->bytes, 0x42, 32);
    key->size = 32;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    OperatorList list;
    std::string error;
    if (!operator_list_parse(text, "ops", "/f/", read_key_file, &list, &error)) {
        if (error.rfind("ops:", 0) != 0 || !list.entries.empty()) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const OperatorEntry& e = list.entries[i];
        if (e.name.empty() || e.name.size() > operator_name_most || e.name == "-") std::abort();
        for (char c : e.name)
            if (std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/", c) == nullptr || c == 0)
                std::abort();
        if (e.key.size < 32 || e.key.size > 64) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (list.entries[j].name == e.name || auth_same_key(list.entries[j].key, e.key)) std::abort();
    }
    operator_list_wipe(&list);
    return 0;
}
