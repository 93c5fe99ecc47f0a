// The COM port: opened for overlapped I/O, so that the writer and the reader can each
// have one transfer under way on the same handle.
#include "keyer/keyer_port.h"
#include "windows/serial_port_win32.h"
#include "windows/win32_calls.h"
#include "windows/win32_handles.h"
#include "windows/rules/com_port_rules.h"
#include "windows/rules/keyer_replug_rules.h"

#include <cstdio>

namespace {

// Kept from keyer_open_port to keyer_close_port, which changes only the DTR setting and hands the
// rest back as the open left it.
DCB port_settings;
// True only once GetCommState has filled port_settings, so that the close after a failed open does
// not write a zeroed block to the port.
bool port_settings_read = false;
COMMTIMEOUTS port_timeouts;

constexpr DWORD handshake_read_timeout_ms = 250;

}  // namespace

void keyer_port_label(unsigned port_number, char* out, std::size_t size) {
    std::snprintf(out, size, "%u", port_number);
}

// Returns 0, or the code of the step that failed. A failure after CreateFileA leaves the handle in
// win32_handles.keyer_port for keyer_close_port to release.
int keyer_open_port(unsigned port_number) {
    char name[24];
    keyer_port_name(port_number, name, sizeof name);
    win32_handles.keyer_port = win32_calls.CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (win32_handles.keyer_port == INVALID_HANDLE_VALUE) return port_open_failed;

    port_settings_read = false;
    ZeroMemory(&port_settings, sizeof port_settings);
    port_settings.DCBlength = sizeof port_settings;
    // The current state is read first because SetCommState takes the whole block: fields not
    // assigned below keep the values the port already had.
    if (!win32_calls.GetCommState(win32_handles.keyer_port, &port_settings)) return port_get_state_failed;
    port_settings_read = true;
    port_settings.BaudRate = CBR_1200;
    port_settings.ByteSize = 8;
    port_settings.Parity = NOPARITY;
    port_settings.StopBits = ONESTOPBIT;
    port_settings.fDtrControl = DTR_CONTROL_ENABLE;
    port_settings.fDsrSensitivity = FALSE;
    port_settings.fOutX = FALSE;
    port_settings.fInX = FALSE;
    port_settings.fNull = FALSE;
    port_settings.fRtsControl = RTS_CONTROL_DISABLE;
    // The keyer drives neither CTS nor DSR and never needs an error to stop the line:
    // settings left over from another program would stall every write, or fail every
    // transfer after one framing error.
    port_settings.fOutxCtsFlow = FALSE;
    port_settings.fOutxDsrFlow = FALSE;
    port_settings.fAbortOnError = FALSE;
    if (!win32_calls.SetCommState(win32_handles.keyer_port, &port_settings)) return port_set_state_failed;

    // With interval and multiplier at zero only the constant counts: a read of 1 byte or of 10
    // ends after 250 ms at the latest, perhaps with fewer bytes than asked for, which
    // port_transfer reports as incomplete.
    port_timeouts.ReadIntervalTimeout = 0;
    port_timeouts.ReadTotalTimeoutMultiplier = 0;
    port_timeouts.ReadTotalTimeoutConstant = handshake_read_timeout_ms;
    // Two zeros mean no time-out for writes. A write that the keyer does not take ends only
    // through the interrupt event that keyer_write passes.
    port_timeouts.WriteTotalTimeoutMultiplier = 0;
    port_timeouts.WriteTotalTimeoutConstant = 0;
    win32_calls.SetCommTimeouts(win32_handles.keyer_port, &port_timeouts);

    win32_calls.Sleep(400);  // let the keyer settle after DTR comes up
    // Drops what arrived while the line settled, so that the first read does not take it for an
    // answer.
    if (!win32_calls.PurgeComm(win32_handles.keyer_port, PURGE_RXCLEAR)) return port_purge_failed;
    return 0;
}

PortTransfer port_transfer(bool writing, std::uint8_t* buffer, DWORD n, HANDLE interrupt, DWORD* moved) {
    *moved = 0;
    OVERLAPPED transfer;
    ZeroMemory(&transfer, sizeof transfer);
    // Manual-reset, so that the event is still signalled after the wait has seen it and a later
    // GetOverlappedResult cannot miss it.
    transfer.hEvent = win32_calls.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (transfer.hEvent == nullptr) return PortTransfer::incomplete;

    PortTransfer result = PortTransfer::incomplete;
    const BOOL started = writing ? win32_calls.WriteFile(win32_handles.keyer_port, buffer, n, moved, &transfer)
                                 : win32_calls.ReadFile(win32_handles.keyer_port, buffer, n, moved, &transfer);
    if (started) {
        // A read that times out also succeeds as a call, with a short count, so only the count
        // tells whether all n bytes moved.
        result = *moved == n ? PortTransfer::complete : PortTransfer::incomplete;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        HANDLE waits[2] = {transfer.hEvent, interrupt};
        // The lowest signalled index wins: when the transfer and the interrupt are both ready, the
        // result is that of the transfer. With a null interrupt only the first handle is waited
        // on.
        const DWORD woke = win32_calls.WaitForMultipleObjects(interrupt != nullptr ? 2 : 1, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) {
            if (win32_calls.GetOverlappedResult(win32_handles.keyer_port, &transfer, moved, FALSE) && *moved == n)
                result = PortTransfer::complete;
        } else {
            // Interrupted (or the wait failed): the transfer must end before its record
            // and buffer go away.
            win32_calls.CancelIo(win32_handles.keyer_port);
            win32_calls.GetOverlappedResult(win32_handles.keyer_port, &transfer, moved, TRUE);
            // Index 1 is the interrupt. The result stays interrupted even if the last bytes got
            // through during the cancel; *moved then holds the real count.
            result = woke == WAIT_OBJECT_0 + 1 ? PortTransfer::interrupted : PortTransfer::incomplete;
        }
    }
    win32_calls.CloseHandle(transfer.hEvent);
    // A line error (framing, overrun) is cleared, so that the next transfer can run.
    if (result == PortTransfer::incomplete) {
        DWORD errors = 0;
        win32_calls.ClearCommError(win32_handles.keyer_port, &errors, nullptr);
    }
    return result;
}

// Returns 1 only when all n bytes went out. The cast is needed because port_transfer shares one
// buffer parameter for both directions; WriteFile only reads from it.
int keyer_write(const std::uint8_t* bytes, std::size_t n) {
    DWORD moved;
    return port_transfer(true, const_cast<std::uint8_t*>(bytes), static_cast<DWORD>(n), win32_handles.keyer_abort_event,
                         &moved) == PortTransfer::complete
               ? 1
               : 0;
}

// No interrupt is passed, so the port's read time-out is what bounds the wait. On 0 the buffer may
// still hold part of the bytes.
int keyer_read(std::uint8_t* buffer, std::size_t n) {
    DWORD moved;
    return port_transfer(false, buffer, static_cast<DWORD>(n), nullptr, &moved) == PortTransfer::complete ? 1 : 0;
}

bool keyer_port_probe(unsigned port_number) {
    char name[24];
    keyer_port_name(port_number, name, sizeof name);
    const HANDLE probe =
        win32_calls.CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool opened = probe != INVALID_HANDLE_VALUE;
    // Read before CloseHandle or any other call can replace the thread's last error.
    const DWORD error = opened ? 0 : GetLastError();
    if (opened) win32_calls.CloseHandle(probe);  // at once: the attach opens the port itself
    return keyer_port_back(opened, error);
}

// Changes the read constant alone and sends the other values again as keyer_open_port set them, so
// the port must have been opened first.
void keyer_port_after_handshake() {
    port_timeouts.ReadTotalTimeoutConstant = keyer_reader_read_timeout_ms();
    win32_calls.SetCommTimeouts(win32_handles.keyer_port, &port_timeouts);
}

// A second call returns at once, because the handle is set back to INVALID_HANDLE_VALUE below. DTR
// has to drop while the handle is still open.
void keyer_close_port() {
    if (win32_handles.keyer_port == INVALID_HANDLE_VALUE) return;
    if (port_settings_read) {
        port_settings.fDtrControl = DTR_CONTROL_DISABLE;
        win32_calls.SetCommState(win32_handles.keyer_port, &port_settings);
    }
    win32_calls.CloseHandle(win32_handles.keyer_port);
    win32_handles.keyer_port = INVALID_HANDLE_VALUE;
    port_settings_read = false;
}
