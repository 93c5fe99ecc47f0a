// The COM ports the setup dialog offers: rebuilt at every opening by trying to open
// COM1 to COM32, and read back by Done to turn a list position into a port number.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int setup_port_max = 32;

struct SetupPortNumbers {
    int numbers[setup_port_max];  // entry i: the port shown at list position i
    int count;
    int configured_index;  // list position of the configured com_port, -1 when not listed
};

extern SetupPortNumbers setup_port_numbers;

// Empties the table before probing.
void setup_ports_clear();

// The device name to open for port n: "COM1" to "COM9", "\\.\COM10" and above.
void setup_port_device_name(int n, char* out, std::size_t size);

// A port is offered when it opened, or when the open failed because the port exists
// but is busy: access denied (5), general failure (31), sharing violation (32) or
// semaphore time-out (121). A port held by this program's own keyer link is busy.
bool setup_port_usable(bool opened, std::uint32_t error);

// Appends port n to the table (noting its position when it is the configured port)
// and returns the list position it takes.
int setup_ports_add(int n);

// The list entry of a port: "com%d".
void setup_port_entry(int n, char* out, std::size_t size);
