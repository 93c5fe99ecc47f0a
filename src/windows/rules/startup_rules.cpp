/*
 * Works out the texts the program needs at start-up: a Windows version's name, the config path,
 * the version line and the mutex name. Each function writes into the caller's buffer and keeps no
 * state. The two that can fail, the version name and the config path, say so by returning false.
 */
#include "windows/rules/startup_rules.h"

#include "resources/version.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
const char program_version[] = LONVAR_VERSION_SHORT_TEXT;
}

bool os_name_for(unsigned major, unsigned minor, char (&out)[16]) {
    const char* name = nullptr;
    if (major == 5) {
        switch (minor) {
        case 0: name = "Windows 2000"; break;
        case 1: name = "Windows XP"; break;
        case 2: name = "WinServer 2003"; break;
        default: name = "Win5 Variant"; break;
        }
    } else if (major == 6) {
        switch (minor) {
        case 0: name = "Windows Vista"; break;
        case 1: name = "Win7"; break;
        case 2: name = "Win8.0"; break;
        case 3: name = "Win8.1"; break;
        default: name = "Win8+"; break;
        }
    }
    // Only an unlisted major gets here without a name. An unlisted minor still has one: 6.4 gives
    // "Win8+", while 10.0 is refused.
    if (name == nullptr) {
        out[0] = 0;
        return false;
    }
    std::snprintf(out, sizeof out, "%s", name);
    return true;
}

bool config_path_from_exe(const char* exe_path, char* out, std::size_t size) {
    // Without an extension `base` stays at the end, so "C:\my.dir\prog" becomes
    // "C:\my.dir\prog.cfg".
    const std::size_t length = std::strlen(exe_path);
    // The extension belongs to the file name only: a dot in a folder name is not one.
    std::size_t base = length;
    for (std::size_t i = length; i > 0; --i) {
        const char c = exe_path[i - 1];
        if (c == '.') {
            base = i - 1;
            break;
        }
        if (c == '\\' || c == '/' || c == ':') break;
    }
    if (base + 4 >= size) return false;  // ".cfg" and the terminating zero must fit
    std::memcpy(out, exe_path, base);
    // Five bytes, to copy the terminating zero as well.
    std::memcpy(out + base, ".cfg", 5);
    return true;
}

void about_version_line(const char* build_time, const char* build_date, char* out, std::size_t size) {
    std::snprintf(out, size, "Ver %s, Built %s, %s ", program_version, build_time, build_date);
}

void single_instance_name(const char* config_path, char* out, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    for (const char* at = config_path; *at != 0; ++at) {
        char c = *at == '/' ? '\\' : *at;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The cast keeps a character above 127 from being sign-extended into the hash's upper
        // bits.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // Zero-padding fixes the length at 29 characters, so `out` needs 30 bytes.
    std::snprintf(out, size, "Local\\Lonvar-%016llx", static_cast<unsigned long long>(hash));
}
