/*
 * Redirects the serial-port calls in win32_calls to a named pipe, so the code under test works on
 * a real overlapped handle while the test plays the keyer at the other end. Installing fills the
 * call table; opening the port then builds the pipe and queues the keyer's first answers. Later
 * calls pass to the pipe, fail by script, or are only recorded. The shared record is guarded by
 * one lock so that port calls and the test may run on different threads.
 */
#include "keyer_pipe.h"

#include "keyer/keyer_link.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>

KeyerPipe keyer_pipe;

namespace {

CRITICAL_SECTION* pipe_lock() {
    static CRITICAL_SECTION lock;
    // The comma expression ties the initialisation to a static's own, so it runs once, before the
    // first caller can enter the section.
    static const bool made = (InitializeCriticalSection(&lock), true);
    (void)made;
    return &lock;
}

struct Locked {
    Locked() { EnterCriticalSection(pipe_lock()); }
    ~Locked() { LeaveCriticalSection(pipe_lock()); }
};

std::vector<HANDLE> pipes_made;  // both ends of every pipe of this test
// Not reset between tests: with the process id it keeps each pipe name new, even while an older
// pipe is still open.
int pipes_named = 0;

void note(const std::string& call) {
    Locked locked;
    keyer_pipe.calls.push_back(call);
}

// The second test matters once the port is closed: the stored handle is then INVALID_HANDLE_VALUE
// and would equal a caller's invalid one.
bool on_port(HANDLE handle) { return handle == keyer_pipe.port && handle != INVALID_HANDLE_VALUE; }

bool failing(FaultScript& script) {
    Locked locked;
    return scripted_failure(script);
}

// The port name and creation mode asked for are ignored; access, sharing and flags reach the real
// open, so an overlapped request gives an overlapped handle.
HANDLE WINAPI open_port(LPCSTR, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD, DWORD flags,
                        HANDLE model) {
    note("CreateFileA");
    if (keyer_pipe.missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (failing(keyer_pipe.open_fault)) return INVALID_HANDLE_VALUE;
    char name[80];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\lonvar-layer-tests-%lu-%d", GetCurrentProcessId(),
                  ++pipes_named);
    // The keyer end must exist before the port end can be opened. It is not overlapped, so reads
    // and writes on it block.
    const HANDLE keyer_end = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                              1, 4096, 4096, 0, nullptr);
    if (keyer_end == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    // Only the keyer end is kept for release; the port end belongs to whoever opened it.
    pipes_made.push_back(keyer_end);
    const HANDLE port = win32_real_calls.CreateFileA(name, access, share, security, OPEN_EXISTING, flags, model);
    if (port == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    // Only an overlapped open becomes the port. Any other gets a working handle, but its calls are
    // not recorded or failed as the port's.
    if ((flags & FILE_FLAG_OVERLAPPED) != 0) {
        Locked locked;
        keyer_pipe.keyer_end = keyer_end;
        keyer_pipe.port = port;
        keyer_pipe.heard.clear();
        DWORD written = 0;
        // Written before the caller has its handle, so the answers already wait when the first
        // read starts.
        if (!keyer_pipe.answers.empty())
            WriteFile(keyer_end, keyer_pipe.answers.data(), static_cast<DWORD>(keyer_pipe.answers.size()), &written,
                      nullptr);
    }
    return port;
}

BOOL WINAPI close_handle(HANDLE handle) {
    if (on_port(handle)) {
        note("CloseHandle");
        Locked locked;
        // Forgotten before the real close, so a later handle that reuses the value is not taken
        // for the port. The keyer end stays open.
        keyer_pipe.port = INVALID_HANDLE_VALUE;
    }
    return win32_real_calls.CloseHandle(handle);
}

BOOL WINAPI read_port(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD moved, LPOVERLAPPED transfer) {
    if (on_port(handle)) {
        Locked locked;
        // Counts attempts, including those the scripts below then fail without starting a real
        // read.
        ++keyer_pipe.reads_started;
    }
    if (on_port(handle) && (failing(keyer_pipe.transfer_fault) || failing(keyer_pipe.read_fault))) return FALSE;
    return win32_real_calls.ReadFile(handle, buffer, size, moved, transfer);
}

BOOL WINAPI write_port(HANDLE handle, LPCVOID bytes, DWORD size, LPDWORD moved, LPOVERLAPPED transfer) {
    if (on_port(handle) && failing(keyer_pipe.transfer_fault)) return FALSE;
    DWORD limit = 0;
    {
        Locked locked;
        limit = keyer_pipe.write_limit;
    }
    // A limit of 0 means none. With a limit of 4, a write of 10 bytes passes on 4 and reports 4
    // moved, so the caller has to send the rest.
    return win32_real_calls.WriteFile(handle, bytes, limit > 0 ? std::min(size, limit) : size, moved, transfer);
}

BOOL WINAPI transfer_result(HANDLE handle, LPOVERLAPPED transfer, LPDWORD moved, BOOL wait) {
    if (on_port(handle) && wait) note("GetOverlappedResult waiting");
    // The real result is fetched before the script is asked, so a scripted failure replaces the
    // outcome of the real call. Reads, writes and results share transfer_fault, and each draws on
    // the same script.
    const BOOL ended = win32_real_calls.GetOverlappedResult(handle, transfer, moved, wait);
    if (on_port(handle) && failing(keyer_pipe.transfer_fault)) return FALSE;
    return ended;
}

BOOL WINAPI cancel_transfers(HANDLE handle) {
    if (on_port(handle)) note("CancelIo");
    return win32_real_calls.CancelIo(handle);
}

// A pipe has no line settings, so the state calls answer by themselves and ignore the handle.
BOOL WINAPI get_state(HANDLE, LPDCB state) {
    note("GetCommState");
    if (failing(keyer_pipe.get_state_fault)) return FALSE;
    // What another program left on the line: handshaking that would stall the keyer.
    DCB left{};
    left.DCBlength = sizeof left;
    left.BaudRate = CBR_9600;
    left.fOutxCtsFlow = TRUE;
    left.fOutxDsrFlow = TRUE;
    left.fOutX = TRUE;
    left.fAbortOnError = TRUE;
    *state = left;
    return TRUE;
}

BOOL WINAPI set_state(HANDLE, LPDCB state) {
    note(state->fDtrControl == DTR_CONTROL_DISABLE ? "SetCommState DTR off" : "SetCommState DTR on");
    if (failing(keyer_pipe.set_state_fault)) return FALSE;
    Locked locked;
    // Reached only on success: a failed attempt shows in the calls but not among the states set.
    keyer_pipe.states_set.push_back(*state);
    return TRUE;
}

BOOL WINAPI set_timeouts(HANDLE, LPCOMMTIMEOUTS timeouts) {
    note("SetCommTimeouts");
    Locked locked;
    keyer_pipe.timeouts_set.push_back(*timeouts);
    return TRUE;
}

// Discards nothing, so the answers queued at opening survive a purge made before the first read.
BOOL WINAPI purge(HANDLE, DWORD) {
    note("PurgeComm");
    return failing(keyer_pipe.purge_fault) ? FALSE : TRUE;
}

// Counted apart from the calls, so it does not disturb a test that compares their order.
BOOL WINAPI clear_line_error(HANDLE, LPDWORD errors, LPCOMSTAT) {
    Locked locked;
    ++keyer_pipe.line_errors_cleared;
    if (errors != nullptr) *errors = 0;
    return TRUE;
}

// Records the pause without waiting, which keeps its place among the other calls visible.
void WINAPI settle(DWORD ms) { note("Sleep " + std::to_string(ms)); }

// What the keyer end has waiting, taken into `heard`.
void take_heard() {
    Locked locked;
    DWORD waiting = 0;
    // Peeking first is essential: a read of the empty pipe would block with the lock held, and
    // port calls that need the lock would stall too.
    if (keyer_pipe.keyer_end == INVALID_HANDLE_VALUE ||
        !PeekNamedPipe(keyer_pipe.keyer_end, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
        return;
    Bytes block(waiting);
    DWORD got = 0;
    if (ReadFile(keyer_pipe.keyer_end, block.data(), waiting, &got, nullptr))
        keyer_pipe.heard.insert(keyer_pipe.heard.end(), block.begin(), block.begin() + got);
}

}  // namespace

// Clears scripts, limits and records of the previous test, so faults must be set after this.
void keyer_pipe_install(std::uint8_t version) {
    {
        Locked locked;
        keyer_pipe = {};
        keyer_pipe.answers = {keyer_echo_test_byte, version};
    }
    settings.com_port = 3;
    win32_calls.CreateFileA = open_port;
    win32_calls.CloseHandle = close_handle;
    win32_calls.ReadFile = read_port;
    win32_calls.WriteFile = write_port;
    win32_calls.GetOverlappedResult = transfer_result;
    win32_calls.CancelIo = cancel_transfers;
    win32_calls.GetCommState = get_state;
    win32_calls.SetCommState = set_state;
    win32_calls.SetCommTimeouts = set_timeouts;
    win32_calls.PurgeComm = purge;
    win32_calls.ClearCommError = clear_line_error;
    win32_calls.Sleep = settle;
}

// The list of ends is not under the lock, so no open may be running now.
void keyer_pipe_release() {
    for (const HANDLE end : pipes_made) CloseHandle(end);
    pipes_made.clear();
    Locked locked;
    keyer_pipe.keyer_end = INVALID_HANDLE_VALUE;
}

// The port must be open first, since opening it creates the keyer end. A failed ASSERT leaves only
// this function; the calling test goes on.
void keyer_pipe_send(const Bytes& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(keyer_pipe.keyer_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// Returns all bytes heard since the port was opened, not just the new ones: after 2 bytes, waiting
// for 3 more takes a count of 5. If the wait gives up, the result is shorter, so callers should
// compare it.
Bytes keyer_pipe_heard(std::size_t count) {
    pump_until([&] {
        take_heard();
        Locked locked;
        return keyer_pipe.heard.size() >= count;
    });
    Locked locked;
    return keyer_pipe.heard;
}

// Searches everything heard so far, so a part split over several writes is still found.
bool keyer_pipe_hears(const Bytes& part) {
    return pump_until([&] {
        take_heard();
        Locked locked;
        return std::search(keyer_pipe.heard.begin(), keyer_pipe.heard.end(), part.begin(), part.end()) !=
               keyer_pipe.heard.end();
    });
}

std::vector<std::string> keyer_pipe_calls() {
    Locked locked;
    return keyer_pipe.calls;
}

int keyer_pipe_line_errors_cleared() {
    Locked locked;
    return keyer_pipe.line_errors_cleared;
}

int keyer_pipe_reads_started() {
    Locked locked;
    return keyer_pipe.reads_started;
}

// Replaces the current script rather than adding to it.
void keyer_pipe_fail_transfers(int failures, DWORD error) {
    Locked locked;
    keyer_pipe.transfer_fault = {failures, error, 0};
}

void keyer_pipe_fail_reads(int failures, DWORD error) {
    Locked locked;
    keyer_pipe.read_fault = {failures, error, 0};
}

void keyer_pipe_limit_writes(DWORD limit) {
    Locked locked;
    keyer_pipe.write_limit = limit;
}

void KeyerPipeLayer::SetUp() {
    // The base goes first, so the entries installed next are the ones in force.
    Win32Layer::SetUp();
    keyer_pipe_install(23);
}

void KeyerPipeLayer::TearDown() {
    // The keyer ends stay open until the base has finished its own teardown.
    Win32Layer::TearDown();
    keyer_pipe_release();
}
