// The keyer's two threads and their events.
//
// The writer waits on events rather than a clock whenever it has nothing to drain: on
// its wake event (requests) and its nudge event (a byte queued, a status byte read), so
// an idle station does not wake at all. While bytes can drain it waits on the wake event
// for the 3 ms drain interval. The reader's read ends on a byte, its time-out or the stop
// event, after which it cancels the read.
//
// Built with LONVAR_KEYER_CLOCK_LOOPS, the loops instead keep to fixed clocks (3 ms wake
// wait plus 1 ms, 10 ms reads plus 1 ms); the benchmarks compare the two.
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "windows/serial_port_win32.h"
#include "windows/win32_calls.h"
#include "windows/win32_handles.h"

#include <atomic>

namespace {

constexpr DWORD drain_interval_ms = 3;
constexpr DWORD back_off_ms = 250;
// A writer still busy this long after detach asked for host close is stuck on a keyer
// that no longer reads; its transfer is then given up.
constexpr DWORD writer_grace_ms = 2000;

#ifdef LONVAR_KEYER_CLOCK_LOOPS
constexpr bool clock_loops = true;
constexpr DWORD reader_read_timeout_ms = 10;
#else
constexpr bool clock_loops = false;
constexpr DWORD reader_read_timeout_ms = 500;
#endif

unsigned __stdcall writer_body(void*) { return static_cast<unsigned>(keyer_writer()); }
unsigned __stdcall reader_body(void*) { return static_cast<unsigned>(keyer_reader()); }

void close_handle(HANDLE& handle) {
    if (handle != nullptr) win32_calls.CloseHandle(handle);
    handle = nullptr;
}

void release_threads() {
    close_handle(win32_handles.keyer_writer_thread);
    close_handle(win32_handles.keyer_reader_thread);
}

bool events_ready() {
    if (win32_handles.keyer_wake_event == nullptr) win32_handles.keyer_wake_event = win32_calls.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (win32_handles.keyer_nudge_event == nullptr) win32_handles.keyer_nudge_event = win32_calls.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (win32_handles.keyer_stop_event == nullptr) win32_handles.keyer_stop_event = win32_calls.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (win32_handles.keyer_abort_event == nullptr) win32_handles.keyer_abort_event = win32_calls.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!win32_handles.keyer_wake_event || !win32_handles.keyer_nudge_event || !win32_handles.keyer_stop_event || !win32_handles.keyer_abort_event) return false;
    win32_calls.ResetEvent(win32_handles.keyer_wake_event);
    win32_calls.ResetEvent(win32_handles.keyer_nudge_event);
    win32_calls.ResetEvent(win32_handles.keyer_stop_event);
    win32_calls.ResetEvent(win32_handles.keyer_abort_event);
    return true;
}

HANDLE start_thread(unsigned(__stdcall* body)(void*)) {
    return reinterpret_cast<HANDLE>(win32_calls._beginthreadex(nullptr, 0, body, nullptr, 0, nullptr));
}

// Wait for a thread to end while this (the window) thread keeps answering the messages
// other threads send it: the reader may be inside route_keyer_event setting a window text.
bool wait_answering_window(HANDLE thread, DWORD limit_ms) {
    const DWORD started = win32_calls.GetTickCount();
    for (;;) {
        const DWORD spent = win32_calls.GetTickCount() - started;
        const DWORD left = limit_ms == INFINITE ? INFINITE : (spent >= limit_ms ? 0 : limit_ms - spent);
        const DWORD woke = win32_calls.MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs sent messages
    }
}

double now_ms() {
    LARGE_INTEGER count, frequency;
    win32_calls.QueryPerformanceCounter(&count);
    win32_calls.QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

DWORD keyer_reader_read_timeout_ms() { return reader_read_timeout_ms; }

bool keyer_loops_start() {
    if (events_ready()) {
        win32_handles.keyer_writer_thread = start_thread(writer_body);
        if (win32_handles.keyer_writer_thread != nullptr) {
            win32_handles.keyer_reader_thread = start_thread(reader_body);
            if (win32_handles.keyer_reader_thread != nullptr) return true;
            // No reader: end the writer the way detach would.
            keyer_link.host_close_pending = 1;
            win32_calls.SetEvent(win32_handles.keyer_wake_event);
            win32_calls.WaitForSingleObject(win32_handles.keyer_writer_thread, INFINITE);
        }
    }
    release_threads();
    return false;
}

void keyer_loops_join() {
    win32_calls.SetEvent(win32_handles.keyer_stop_event);
    if (!wait_answering_window(win32_handles.keyer_writer_thread, writer_grace_ms)) {
        win32_calls.SetEvent(win32_handles.keyer_abort_event);
        wait_answering_window(win32_handles.keyer_writer_thread, INFINITE);
    }
    wait_answering_window(win32_handles.keyer_reader_thread, INFINITE);
    release_threads();
}

void keyer_wake_writer() {
    if (win32_handles.keyer_wake_event != nullptr) win32_calls.SetEvent(win32_handles.keyer_wake_event);
}

void keyer_nudge_writer() {
    if (win32_handles.keyer_nudge_event != nullptr) win32_calls.SetEvent(win32_handles.keyer_nudge_event);
}


WriterWake keyer_writer_wait(bool drain_ready) {
    if (clock_loops) {
        win32_calls.Sleep(1);
        return win32_calls.WaitForSingleObject(win32_handles.keyer_wake_event, drain_interval_ms) == WAIT_TIMEOUT ? WriterWake::drain_due
                                                                                 : WriterWake::request;
    }
    if (drain_ready) {
        // Nudges do not shorten or restart the drain interval; only requests do.
        const DWORD woke = win32_calls.WaitForSingleObject(win32_handles.keyer_wake_event, drain_interval_ms);
        return woke == WAIT_TIMEOUT ? WriterWake::drain_due : WriterWake::request;
    }
    HANDLE waits[2] = {win32_handles.keyer_wake_event, win32_handles.keyer_nudge_event};
    const DWORD woke = win32_calls.WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return woke == WAIT_OBJECT_0 + 1 ? WriterWake::nudge : WriterWake::request;
}

ReaderGot keyer_reader_next(std::uint8_t* byte) {
    if (clock_loops) win32_calls.Sleep(1);
    const double started = now_ms();
    DWORD moved = 0;
    switch (port_transfer(false, byte, 1, win32_handles.keyer_stop_event, &moved)) {
    case PortTransfer::complete:
        return ReaderGot::byte;
    case PortTransfer::interrupted:
        return ReaderGot::stop;
    case PortTransfer::incomplete:
        break;
    }
    if (win32_calls.WaitForSingleObject(win32_handles.keyer_stop_event, 0) == WAIT_OBJECT_0) return ReaderGot::stop;
    // A read that ends empty long before its time-out is a port that has gone away
    // (a closed pty, an unplugged adapter): reading again at once would spin.
    if (now_ms() - started < reader_read_timeout_ms / 2.0) return ReaderGot::fault;
    return ReaderGot::nothing;
}

void keyer_reader_back_off() { win32_calls.WaitForSingleObject(win32_handles.keyer_stop_event, back_off_ms); }
