/*
 * Builds the port table in settings_state: it is cleared first, then each added port takes the
 * next list position.
 */
#include "settings/setup_ports.h"

#include "settings/settings_record.h"
#include "settings/settings_state.h"

#include <cstdio>

void setup_ports_clear() {
    SetupPortNumbers& ports = settings_state.setup_ports;
    ports.count = 0;
    ports.configured_index = -1;
}

int setup_ports_add(int n) {
    SetupPortNumbers& ports = settings_state.setup_ports;
    if (ports.count >= setup_port_max) return -1;
    const int position = ports.count++;
    ports.numbers[position] = n;
    // Compared with the setting as it stands now; a later change of com_port does not move the
    // index.
    if (static_cast<std::uint32_t>(n) == settings.com_port) ports.configured_index = position;
    return position;
}

void setup_port_entry(int n, char* out, std::size_t size) { std::snprintf(out, size, "com%d", n); }
