// The keyer's COM port and its two loops on Windows, real, on a named pipe in place of the
// serial line, with the port's calls failing as a pulled USB adapter's do: what the
// operator sees (the typing pane, the keyer's status, the Tune button), what reaches the
// keyer, and that the loops end and the port is freed.
#include "keyer_pipe.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_protocol.h"
#include "station/console.h"
#include "station/keyer_open.h"
#include "station/station_state.h"
#include "windows/keyer_replug_win32.h"
#include "windows/serial_port_win32.h"
#include "windows/win32_handles.h"

#include <algorithm>

namespace {

const std::string online = "Local Zentor V23 OnLine";
const std::string failing = "Local Zentor Port Failing";
const Bytes handshake = {cmd_reset, cmd_reset,       cmd_reset,           // the resets,
                         cmd_admin, admin_echo_test, keyer_echo_test_byte,  // the echo test,
                         cmd_admin, admin_host_open};                       // host open
const Bytes tune_on = {cmd_tune, switch_on};
const Bytes tune_off = {cmd_tune, switch_off};
const std::uint8_t quiet_status = status_pattern;  // a status byte: nothing held, nothing busy

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool shows_status(const std::string& status) {
    return pump_until([&] { return shown_text(Shown::keyer_status) == status; });
}

void start_again() {
    win32_test_reset();
    keyer_pipe_release();
    keyer_pipe_install(23);
}

using SerialPortWin32 = KeyerPipeLayer;

TEST_F(SerialPortWin32, EachFailingStepOfTheOpenSaysSoAndLeavesThePortFree) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        FaultScript KeyerPipe::*fault;
        DWORD error;
        const char* shown;
        Calls calls;  // DTR, once raised, is dropped before the port is closed
    };
    const Case cases[] = {
        {"held by another program", &KeyerPipe::open_fault, ERROR_ACCESS_DENIED, "Com Open Failed!",
         {"CreateFileA"}},
        {"line settings unreadable", &KeyerPipe::get_state_fault, ERROR_BAD_COMMAND, "GetComState Failed!",
         {"CreateFileA", "GetCommState", "CloseHandle"}},
        {"line settings refused", &KeyerPipe::set_state_fault, ERROR_INVALID_PARAMETER, "SetComState Failed!",
         {"CreateFileA", "GetCommState", "SetCommState DTR on", "SetCommState DTR off", "CloseHandle"}},
        {"input not purged", &KeyerPipe::purge_fault, ERROR_GEN_FAILURE, "Unknown Com Error!",
         {"CreateFileA", "GetCommState", "SetCommState DTR on", "SetCommTimeouts", "Sleep 400", "PurgeComm",
          "SetCommState DTR off", "CloseHandle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again();
        keyer_pipe.*c.fault = {1, c.error, 0};
        EXPECT_EQ(keyer_open_for_station(), 0);
        EXPECT_TRUE(ends_with(shown_text(Shown::log),
                              std::string("Open Com:3 ") + c.shown + "\r\nCheck com port settings."))
            << shown_text(Shown::log);
        EXPECT_EQ(keyer_pipe_calls(), c.calls);
        EXPECT_EQ(win32_handles.keyer_port, INVALID_HANDLE_VALUE);
        EXPECT_EQ(keyer_link.attached, 0);
    }
}

// The line is set for the keyer whatever another program left on it, the handshake goes
// out, and Close drops DTR before it frees the port.
TEST_F(SerialPortWin32, AnOpenedKeyerGetsItsLineSettingsAndCloseDropsDTR) {
    ASSERT_EQ(keyer_open_for_station(), 1);
    EXPECT_EQ(shown_text(Shown::keyer_status), online);
    const Bytes heard = keyer_pipe_heard(handshake.size());
    ASSERT_GE(heard.size(), handshake.size());
    EXPECT_EQ(Bytes(heard.begin(), heard.begin() + handshake.size()), handshake);

    ASSERT_EQ(keyer_pipe.states_set.size(), 1u);
    const DCB& line = keyer_pipe.states_set[0];
    EXPECT_EQ(line.BaudRate, static_cast<DWORD>(CBR_1200));
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_EQ(line.StopBits, ONESTOPBIT);
    EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(line.fOutxCtsFlow || line.fOutxDsrFlow || line.fOutX || line.fInX || line.fAbortOnError)
        << "handshaking left by another program stalls the keyer's line";
    // The handshake's answers are waited for 250 ms; the reader's reads afterwards longer.
    ASSERT_EQ(keyer_pipe.timeouts_set.size(), 2u);
    EXPECT_EQ(keyer_pipe.timeouts_set[0].ReadTotalTimeoutConstant, 250u);
    EXPECT_EQ(keyer_pipe.timeouts_set[1].ReadTotalTimeoutConstant, keyer_reader_read_timeout_ms());

    EXPECT_EQ(keyer_detach(), 0);
    const std::vector<std::string> calls = keyer_pipe_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"SetCommState DTR off", "CloseHandle"}));
    EXPECT_EQ(win32_handles.keyer_port, INVALID_HANDLE_VALUE);
}

// However the adapter's driver fails the handle's calls once it is pulled, the operator is
// told the port is failing; once reads work again the keyer is shown on line again.
TEST_F(SerialPortWin32, APulledAdapterShowsThePortFailingWhicheverErrorItsCallsGive) {
    for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED, ERROR_GEN_FAILURE}) {
        SCOPED_TRACE(error);
        start_again();
        ASSERT_EQ(keyer_open_for_station(), 1);
        keyer_pipe_fail_transfers(-1, error);
        keyer_pipe_send({quiet_status});  // ends the read under way: its result is the failure
        EXPECT_TRUE(shows_status(failing)) << shown_text(Shown::keyer_status);
        EXPECT_TRUE(station.keyer_port_failing.load());
        EXPECT_GT(keyer_pipe_line_errors_cleared(), 0);

        keyer_pipe_fail_transfers(0, 0);
        keyer_pipe_send({quiet_status});
        EXPECT_TRUE(shows_status(online)) << shown_text(Shown::keyer_status);
        EXPECT_FALSE(station.keyer_port_failing.load());
    }
}

// A Tune switched off while the adapter fails takes only part of its write, and reads
// fail after it: the operator sees the key let go at once, and once the port answers
// again the keyer is told the whole switch-off.
TEST_F(SerialPortWin32, ATuneOffCutShortOnTheLineIsWrittenWholeOnceThePortAnswers) {
    ASSERT_EQ(keyer_open_for_station(), 1);
    console_tune();
    ASSERT_TRUE(keyer_pipe_hears(tune_on));
    const std::size_t before = keyer_pipe_heard(0).size();

    keyer_pipe_limit_writes(1);
    console_tune();
    EXPECT_EQ(shown_text(Shown::tune_button), "Tune");
    const Bytes cut = keyer_pipe_heard(before + 1);
    ASSERT_EQ(cut.size(), before + 1) << "one byte of the switch-off";
    EXPECT_EQ(cut.back(), tune_off[0]);

    keyer_pipe_limit_writes(0);
    keyer_pipe_fail_reads(keyer_port_faults_reported, ERROR_OPERATION_ABORTED);
    keyer_pipe_send({quiet_status});  // ends the read under way; the next ones fail
    EXPECT_TRUE(shows_status(failing));
    keyer_pipe_send({quiet_status});
    EXPECT_TRUE(shows_status(online));
    ASSERT_TRUE(keyer_pipe_hears(tune_off));
    const Bytes heard = keyer_pipe_heard(0);
    EXPECT_NE(std::search(heard.begin() + static_cast<std::ptrdiff_t>(before) + 1, heard.end(), tune_off.begin(),
                          tune_off.end()),
              heard.end())
        << "the whole switch-off, after the cut one";
}

// Reads scripted to end empty, each after `ms` of the loop's clock, before the real reads
// go on: an empty read at its time-out is a quiet keyer, one that ends at once a port
// that is gone.
struct EmptyReads {
    int left = 0;
    LONGLONG ms = 0;
    LONGLONG clock_ms = 0;
    int done = 0;
};
EmptyReads empty_reads;
// The scripts below are read by the keyer's threads too.
CRITICAL_SECTION* script_lock() {
    static CRITICAL_SECTION lock;
    static const bool made = (InitializeCriticalSection(&lock), true);
    (void)made;
    return &lock;
}
decltype(win32_calls.ReadFile) pipe_read = nullptr;

BOOL WINAPI empty_or_pipe_read(HANDLE port, LPVOID buffer, DWORD size, LPDWORD moved, LPOVERLAPPED transfer) {
    EnterCriticalSection(script_lock());
    const bool empty = empty_reads.left > 0;
    if (empty) --empty_reads.left, empty_reads.clock_ms += empty_reads.ms, ++empty_reads.done;
    LeaveCriticalSection(script_lock());
    if (!empty) return pipe_read(port, buffer, size, moved, transfer);
    *moved = 0;
    return TRUE;
}

BOOL WINAPI loop_clock(LARGE_INTEGER* count) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    EnterCriticalSection(script_lock());
    count->QuadPart = empty_reads.clock_ms * frequency.QuadPart / 1000;
    LeaveCriticalSection(script_lock());
    return TRUE;
}

TEST_F(SerialPortWin32, AReadEndingEmptyAtItsTimeOutIsAQuietKeyerOneEndingAtOnceAGonePort) {
    const struct {
        LONGLONG ms;
        const std::string& status;
    } cases[] = {{keyer_reader_read_timeout_ms(), online}, {0, failing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        start_again();
        ASSERT_EQ(keyer_open_for_station(), 1);
        ASSERT_TRUE(pump_until([&] { return keyer_pipe_reads_started() > 2; }))
            << "the reader waits on the line, after the handshake's two reads";
        // No read starts until this one ends.
        const int waiting = keyer_pipe_reads_started();
        EnterCriticalSection(script_lock());
        empty_reads = {12, c.ms, 0, 0};
        LeaveCriticalSection(script_lock());
        pipe_read = win32_calls.ReadFile;
        win32_calls.ReadFile = empty_or_pipe_read;
        win32_calls.QueryPerformanceCounter = loop_clock;
        keyer_pipe_send({quiet_status});  // the read under way ends; the scripted ones follow
        EXPECT_TRUE(pump_until([&] { return keyer_pipe_reads_started() > waiting; }))
            << "the reader waits on the line again, after the scripted reads";
        EXPECT_EQ(empty_reads.done, 12);
        EXPECT_EQ(shown_text(Shown::keyer_status), c.status);
        EXPECT_EQ(station.keyer_port_failing.load(), &c.status == &failing);
    }
}

// Close while the reader's read waits for a byte: the read is cancelled and waited for
// (its record and buffer live on the reader's stack) before DTR drops and the port closes.
TEST_F(SerialPortWin32, CloseCancelsTheWaitingReadAndWaitsForItBeforeThePortCloses) {
    ASSERT_EQ(keyer_open_for_station(), 1);
    ASSERT_TRUE(pump_until([] { return keyer_pipe_reads_started() > 2; }))
        << "the reader waits on the line, after the handshake's two reads";
    const std::size_t before = keyer_pipe_calls().size();
    EXPECT_EQ(keyer_detach(), 0);
    const std::vector<std::string> calls = keyer_pipe_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
              (std::vector<std::string>{"CancelIo", "GetOverlappedResult waiting", "SetCommState DTR off",
                                        "CloseHandle"}));
    EXPECT_EQ(keyer_link.reader_running, 0);
    EXPECT_EQ(win32_handles.keyer_port, INVALID_HANDLE_VALUE);
}

// A keyer that stopped reading (its writes never end): Close gives the writer's transfer
// up after a grace, cancels it, and frees the port all the same.
struct StuckWrites {
    bool armed = false;
    OVERLAPPED* transfer = nullptr;
    DWORD thread = 0;
    int cancelled = 0;
};
StuckWrites stuck;
decltype(win32_calls.WriteFile) pipe_write = nullptr;
decltype(win32_calls.CancelIo) pipe_cancel = nullptr;
decltype(win32_calls.GetOverlappedResult) pipe_result = nullptr;

BOOL WINAPI never_ending_write(HANDLE port, LPCVOID bytes, DWORD size, LPDWORD moved, LPOVERLAPPED transfer) {
    EnterCriticalSection(script_lock());
    const bool armed = stuck.armed;
    if (armed) stuck.transfer = transfer, stuck.thread = GetCurrentThreadId();
    LeaveCriticalSection(script_lock());
    if (!armed) return pipe_write(port, bytes, size, moved, transfer);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI cancel_stuck(HANDLE port) {
    EnterCriticalSection(script_lock());
    // CancelIo cancels the calling thread's transfers only.
    if (stuck.transfer != nullptr && stuck.thread == GetCurrentThreadId()) {
        ++stuck.cancelled;
        SetEvent(stuck.transfer->hEvent);
    }
    LeaveCriticalSection(script_lock());
    return pipe_cancel(port);
}

BOOL WINAPI stuck_result(HANDLE port, LPOVERLAPPED transfer, LPDWORD moved, BOOL wait) {
    EnterCriticalSection(script_lock());
    const bool ours = transfer == stuck.transfer;
    if (ours) stuck.transfer = nullptr;
    LeaveCriticalSection(script_lock());
    if (!ours) return pipe_result(port, transfer, moved, wait);
    *moved = 0;
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
}

TEST_F(SerialPortWin32, AKeyerThatStoppedReadingDoesNotHoldUpTheClose) {
    ASSERT_EQ(keyer_open_for_station(), 1);
    stuck = {};
    pipe_write = win32_calls.WriteFile;
    pipe_cancel = win32_calls.CancelIo;
    pipe_result = win32_calls.GetOverlappedResult;
    win32_calls.WriteFile = never_ending_write;
    win32_calls.CancelIo = cancel_stuck;
    win32_calls.GetOverlappedResult = stuck_result;
    EnterCriticalSection(script_lock());
    stuck.armed = true;
    LeaveCriticalSection(script_lock());

    EXPECT_EQ(keyer_detach(), 0);  // the host close never ends on the line
    EXPECT_GE(stuck.cancelled, 1);
    EXPECT_EQ(win32_handles.keyer_port, INVALID_HANDLE_VALUE);
    const std::vector<std::string> calls = keyer_pipe_calls();
    EXPECT_EQ(calls.back(), "CloseHandle");
}

// The adapter pulled while Tune keys the transmitter, and plugged in again: the port is
// probed at each keep-alive tick, nothing is tried while it is missing, and once it is
// back the keyer is attached again on the new handle and hears what an Open says (the key
// let go, the settings), never the Tune that was on. The Tune button shows it let go.
TEST_F(SerialPortWin32, APulledAdapterPluggedInAgainIsAttachedAgainWithTheKeyLetGo) {
    ASSERT_EQ(keyer_open_for_station(), 1);
    // What an Open says to the keyer: everything it heard before the operator pressed Tune.
    console_tune();
    ASSERT_TRUE(keyer_pipe_hears(tune_on));
    const Bytes with_tune = keyer_pipe_heard(0);
    const Bytes open_says(with_tune.begin(), std::search(with_tune.begin(), with_tune.end(), tune_on.begin(),
                                                         tune_on.end()));
    ASSERT_GT(open_says.size(), handshake.size());
    EXPECT_EQ(shown_text(Shown::tune_button), "Off");

    keyer_pipe.missing = true;
    keyer_pipe_fail_transfers(-1, ERROR_ACCESS_DENIED);
    keyer_pipe_send({quiet_status});
    ASSERT_TRUE(shows_status(failing));
    const auto opens = [] {
        const std::vector<std::string> calls = keyer_pipe_calls();
        return std::count(calls.begin(), calls.end(), "CreateFileA");
    };
    const auto opens_before = opens();
    keyer_replug_tick();
    EXPECT_EQ(opens(), opens_before + 1) << "one probe";
    EXPECT_EQ(shown_text(Shown::log).find("Keyer device back"), std::string::npos);

    keyer_pipe.missing = false;
    keyer_pipe_fail_transfers(0, 0);
    keyer_replug_tick();
    EXPECT_NE(shown_text(Shown::log).find("Keyer device back: attaching it again"), std::string::npos);
    EXPECT_EQ(shown_text(Shown::keyer_status), online);
    EXPECT_EQ(shown_text(Shown::tune_button), "Tune");
    EXPECT_FALSE(station.keyer_port_failing.load());
    const Bytes heard = keyer_pipe_heard(open_says.size());
    ASSERT_GE(heard.size(), open_says.size());
    EXPECT_EQ(Bytes(heard.begin(), heard.begin() + open_says.size()), open_says);
    EXPECT_EQ(std::search(heard.begin(), heard.end(), tune_on.begin(), tune_on.end()), heard.end());
}

}  // namespace
