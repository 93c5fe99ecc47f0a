// The keyer's COM port played by a named pipe: every open of the port (the attach's and
// the replug probe's) gets a pipe of its own, so the overlapped reads and writes, their
// waits, cancels and results are the system's own. A pipe has no line settings, so the
// comm-state calls are recorded and answered here; the settle pause is recorded and
// skipped. A test makes the port vanish or its transfers fail through the scripts below.
#pragma once

#include "win32_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Its fields are read and written under a lock of the pipe's own (the keyer's threads call in
// too): a test reads them while those threads are quiet, or through the calls below.
struct KeyerPipe {
    // The keyer end of the port's last overlapped open, and what it has heard so far.
    HANDLE keyer_end = INVALID_HANDLE_VALUE;
    HANDLE port = INVALID_HANDLE_VALUE;  // the program's end of it
    Bytes heard;
    // What the keyer end has waiting for the program at each open: the handshake's answers.
    Bytes answers;
    // The port's calls in order, in words ("CreateFileA", "SetCommState DTR on", ...).
    std::vector<std::string> calls;
    std::vector<DCB> states_set;
    std::vector<COMMTIMEOUTS> timeouts_set;
    int line_errors_cleared = 0;
    int reads_started = 0;  // ReadFile calls on the port
    // While set, the port is not there: opens fail with ERROR_FILE_NOT_FOUND.
    bool missing = false;
    // Each open step may fail; a scripted ReadFile/WriteFile/GetOverlappedResult failure
    // is the port's handle failing under a transfer, as a pulled adapter's does.
    FaultScript open_fault, get_state_fault, set_state_fault, purge_fault, transfer_fault;
    FaultScript read_fault;  // ReadFile alone failing at its start
    // Writes move at most this many bytes while it is above 0 (a write cut short).
    DWORD write_limit = 0;
};

extern KeyerPipe keyer_pipe;

// Put the pipe's calls into the table, the pipe at rest; the keyer answers the handshake
// with `version`.
void keyer_pipe_install(std::uint8_t version);
// Close every pipe this test made.
void keyer_pipe_release();

// The keyer sends bytes to the program.
void keyer_pipe_send(const Bytes& bytes);
// What the keyer end has heard, once it has heard at least `count` bytes in all (or after
// 20 s, whatever came).
Bytes keyer_pipe_heard(std::size_t count);
// The port's calls so far, and the line errors cleared so far.
std::vector<std::string> keyer_pipe_calls();
int keyer_pipe_line_errors_cleared();
int keyer_pipe_reads_started();
// Arm a transfer fault, or a write limit, while the keyer's threads run.
void keyer_pipe_fail_transfers(int failures, DWORD error);
void keyer_pipe_fail_reads(int failures, DWORD error);
void keyer_pipe_limit_writes(DWORD limit);
// Whether `part` occurs in what the keyer end has heard, looking again (and answering the
// window's messages) for up to 20 s.
bool keyer_pipe_hears(const Bytes& part);

class KeyerPipeLayer : public Win32Layer {
protected:
    void SetUp() override;
    void TearDown() override;
};
