#include "windows/rules/com_port_rules.h"

#include <cstdio>

namespace {

// The system error codes of a failed CreateFile on a port that is there.
constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_general_failure = 31;
constexpr std::uint32_t error_sharing_violation = 32;
constexpr std::uint32_t error_semaphore_timeout = 121;

}  // namespace

void keyer_port_name(unsigned port_number, char* out, std::size_t size) {
    if (port_number < 10)
        std::snprintf(out, size, "com%u:", port_number);
    else
        std::snprintf(out, size, "\\\\.\\COM%u", port_number);
}

void setup_port_device_name(int n, char* out, std::size_t size) {
    // Only COM1 to COM9 are known by their short names; higher ports need the
    // device namespace.
    std::snprintf(out, size, n < 10 ? "COM%d" : "\\\\.\\COM%d", n);
}

bool setup_port_usable(bool opened, std::uint32_t error) {
    if (opened) return true;
    return error == error_access_denied || error == error_general_failure ||
           error == error_sharing_violation || error == error_semaphore_timeout;
}
