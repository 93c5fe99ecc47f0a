#include "settings/setup_ports.h"

#include "settings/settings_record.h"

#include <cstdio>

SetupPortNumbers setup_port_numbers = {{}, 0, -1};

void setup_ports_clear() {
    setup_port_numbers.count = 0;
    setup_port_numbers.configured_index = -1;
}

int setup_ports_add(int n) {
    if (setup_port_numbers.count >= setup_port_max) return -1;
    const int position = setup_port_numbers.count++;
    setup_port_numbers.numbers[position] = n;
    if (static_cast<std::uint32_t>(n) == settings.com_port) setup_port_numbers.configured_index = position;
    return position;
}

void setup_port_entry(int n, char* out, std::size_t size) { std::snprintf(out, size, "com%d", n); }
