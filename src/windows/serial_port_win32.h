// The COM port inside the Win32 layer: shared by the port code and the keyer loops.
#pragma once

#include <windows.h>

#include <cstdint>

// The port's handle and the writer's abort event are the program's handles
// (windows/win32_handles.h).

enum class PortTransfer { complete, incomplete, interrupted };

// One overlapped transfer of n bytes with its own event, waited for until it ends or
// `interrupt` (may be null) is signalled; an interrupted transfer is cancelled first.
PortTransfer port_transfer(bool writing, std::uint8_t* buffer, DWORD n, HANDLE interrupt, DWORD* moved);

// Read time-out of the reader's one-byte reads once the keyer is attached.
DWORD keyer_reader_read_timeout_ms();

// Whether the keyer's COM port (a number of the settings) is there: it opens, or it exists
// but is held. The probe's handle is closed before this returns.
bool keyer_port_probe(unsigned port_number);
