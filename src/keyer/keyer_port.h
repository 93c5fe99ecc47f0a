// What the keyer link asks of the COM port. The program's definitions are in
// serial_port_win32.cpp; the native tests link a fake line.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of opening the port.
inline constexpr int port_open_failed = -4;
inline constexpr int port_get_state_failed = -5;
inline constexpr int port_set_state_failed = -6;
inline constexpr int port_purge_failed = -10;

// How the connect log names the port of `port_number`: the number where the ports are
// numbered ("3"), the device where the front end was given one ("/dev/ttyUSB0").
void keyer_port_label(unsigned port_number, char* out, std::size_t size);

// Open and configure the port (1200 baud 8N1, DTR on, RTS off, 250 ms read time-out),
// settle and purge its input: 0, or one of the codes above. The handle is kept even on
// failure, so that keyer_close_port can release it.
int keyer_open_port(unsigned port_number);

// Move n bytes and wait for the transfer to end: 1 when all n moved, else 0.
int keyer_write(const std::uint8_t* bytes, std::size_t n);
int keyer_read(std::uint8_t* buffer, std::size_t n);

// After the handshake: the read time-out the reader works with.
void keyer_port_after_handshake();

// Drop DTR and close the port; nothing when no port is open.
void keyer_close_port();
