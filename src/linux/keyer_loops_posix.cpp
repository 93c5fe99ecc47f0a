// The keyer's two threads on POSIX. The writer waits on a condition, not a clock: for a
// request (wake), for a change of its drain condition (nudge), and only while bytes can
// drain for the 3 ms drain interval. The reader waits in poll on the port and on its stop
// flag. An idle station therefore wakes neither thread.
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"

#include "linux/main_thread.h"
#include "linux/posix_calls.h"
#include "linux/serial_port_posix.h"
#include "linux/wake_pipe.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

std::mutex writer_lock;
std::condition_variable writer_signal;
bool wake_set = false;   // auto-reset: a request pass is due
bool nudge_set = false;  // auto-reset: the drain condition may have changed

WakePipe stop_flag;   // the reader ends
WakePipe abort_flag;  // the writer's transfers give up

std::thread writer_thread;
std::thread reader_thread;
std::atomic<bool> writer_done{false};
std::atomic<bool> reader_done{false};

constexpr auto drain_interval = std::chrono::milliseconds(3);
constexpr int back_off_ms = 250;
// A writer still busy this long after detach asked for host close is stuck on a keyer
// that no longer reads; its transfer is then given up.
constexpr int writer_grace_ms = 2000;

void writer_body() {
    keyer_writer();
    writer_done = true;
    main_thread_poke();
}

void reader_body() {
    keyer_reader();
    reader_done = true;
    main_thread_poke();
}

// Wait for a thread to end while the main thread goes on running what the reader asks of
// it (it may be inside route_keyer_event, setting a window text). False after `limit_ms`.
bool wait_answering_window(const std::atomic<bool>& done, int limit_ms) {
    const auto started = std::chrono::steady_clock::now();
    while (!done) {
        int left = -1;
        if (limit_ms >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            if (spent.count() >= limit_ms) return false;
            left = limit_ms - static_cast<int>(spent.count());
        }
        main_thread_wait(left);
    }
    return true;
}

}  // namespace

int keyer_abort_fd() { return abort_flag.read_fd; }

bool keyer_loops_start() {
    if (!wake_pipe_make(stop_flag) || !wake_pipe_make(abort_flag)) return false;
    wake_pipe_lower(stop_flag);
    wake_pipe_lower(abort_flag);
    {
        std::lock_guard guard(writer_lock);
        wake_set = false;
        nudge_set = false;
    }
    writer_done = false;
    reader_done = false;
    try {
        writer_thread = std::thread(writer_body);
    } catch (const std::system_error&) {
        return false;
    }
    try {
        reader_thread = std::thread(reader_body);
    } catch (const std::system_error&) {
        // No reader: end the writer the way detach would.
        keyer_link.host_close_pending = 1;
        keyer_wake_writer();
        writer_thread.join();
        return false;
    }
    return true;
}

void keyer_loops_join() {
    wake_pipe_raise(stop_flag);
    if (!wait_answering_window(writer_done, writer_grace_ms)) {
        wake_pipe_raise(abort_flag);
        wait_answering_window(writer_done, -1);
    }
    wait_answering_window(reader_done, -1);
    if (writer_thread.joinable()) writer_thread.join();
    if (reader_thread.joinable()) reader_thread.join();
}

void keyer_wake_writer() {
    {
        std::lock_guard guard(writer_lock);
        wake_set = true;
    }
    writer_signal.notify_one();
}

void keyer_nudge_writer() {
    {
        std::lock_guard guard(writer_lock);
        nudge_set = true;
    }
    writer_signal.notify_one();
}

WriterWake keyer_writer_wait(bool drain_ready) {
    std::unique_lock guard(writer_lock);
    if (drain_ready) {
        // Nudges do not shorten or restart the drain interval; only requests do.
        if (!writer_signal.wait_for(guard, drain_interval, [] { return wake_set; })) return WriterWake::drain_due;
        wake_set = false;
        return WriterWake::request;
    }
    writer_signal.wait(guard, [] { return wake_set || nudge_set; });
    if (wake_set) {
        wake_set = false;
        return WriterWake::request;
    }
    nudge_set = false;
    return WriterWake::nudge;
}

ReaderGot keyer_reader_next(std::uint8_t* byte) {
    pollfd waits[2] = {{keyer_port_fd, POLLIN, 0}, {stop_flag.read_fd, POLLIN, 0}};
    const int count = posix_calls.poll(waits, 2, -1);
    if ((waits[1].revents & POLLIN) != 0) return ReaderGot::stop;
    if (count < 0) return errno == EINTR ? ReaderGot::nothing : ReaderGot::fault;
    if ((waits[0].revents & POLLIN) != 0) {
        const ssize_t got = posix_calls.read(keyer_port_fd, byte, 1);
        if (got == 1) return ReaderGot::byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return ReaderGot::nothing;
        return ReaderGot::fault;  // end of file or a read error: the device has gone
    }
    // Hang-up or error without data: a closed pty, an unplugged adapter.
    return ReaderGot::fault;
}

void keyer_reader_back_off() { wake_pipe_wait(stop_flag, back_off_ms); }
