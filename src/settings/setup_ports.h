// The COM ports the setup dialog offers: rebuilt at every opening by the front end's
// probe of ports 1 to 32, and read back by Done to turn a list position into a port
// number.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int setup_port_max = 32;

struct SetupPortNumbers {
    int numbers[setup_port_max];  // entry i: the port shown at list position i
    int count;
    int configured_index;  // list position of the configured com_port, -1 when not listed
};

// The table's one instance is the settings state's (settings/settings_state.h).

// Empties the table before probing.
void setup_ports_clear();

// Appends port n to the table (noting its position when it is the configured port)
// and returns the list position it takes.
int setup_ports_add(int n);

// The list entry of a port: "com%d".
void setup_port_entry(int n, char* out, std::size_t size);
