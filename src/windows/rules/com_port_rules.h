// How the Windows program names and probes its COM ports. Plain C++ (the numbers are
// Win32's, written out), so that the native tests check the rules.
#pragma once

#include <cstddef>
#include <cstdint>

// The device name the keyer link opens for COM port n: "com9:" up to 9, "\\.\COM10"
// from 10 on.
void keyer_port_name(unsigned port_number, char* out, std::size_t size);

// The device name the setup dialog's probe opens for port n: "COM1" to "COM9",
// "\\.\COM10" and above.
void setup_port_device_name(int n, char* out, std::size_t size);

// A port is offered when it opened, or when the open failed because the port exists
// but is busy: access denied (5), general failure (31), sharing violation (32) or
// semaphore time-out (121). A port held by this program's own keyer link is busy.
bool setup_port_usable(bool opened, std::uint32_t error);
