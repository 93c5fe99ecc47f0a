/*
 * Builds the table that maps a list position to a port number. After a clear, each port's device
 * name is formatted, its open result judged and, if usable, the port added. The add order must
 * match the list order, since a position is simply the running count.
 */
#include "settings/setup_ports.h"

#include "settings/settings_record.h"

#include <cstdio>

SetupPortNumbers setup_port_numbers = {{}, 0, -1};

namespace {

constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_general_failure = 31;
constexpr std::uint32_t error_sharing_violation = 32;
constexpr std::uint32_t error_semaphore_timeout = 121;

}  // namespace

void setup_ports_clear() {
    // Old numbers stay in the array; only entries below count are valid.
    setup_port_numbers.count = 0;
    setup_port_numbers.configured_index = -1;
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

int setup_ports_add(int n) {
    // A full table stores nothing and returns -1, which is no list position.
    if (setup_port_numbers.count >= setup_port_max) return -1;
    const int position = setup_port_numbers.count++;
    setup_port_numbers.numbers[position] = n;
    if (static_cast<std::uint32_t>(n) == settings.com_port) setup_port_numbers.configured_index = position;
    return position;
}

void setup_port_entry(int n, char* out, std::size_t size) { std::snprintf(out, size, "com%d", n); }
