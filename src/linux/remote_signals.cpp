#include "linux/remote_signals.h"

#include "linux/serial_port_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};
sigset_t loop_signals;  // the ones the main loop acts on: blocked outside its wait
sigset_t wait_mask;

// The signals whose default ends the process and that come from outside: a log-rotation
// script (SIGUSR1), timers, resource limits, the power manager.
constexpr int ending_signals[] = {
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Faults of the program itself, raised in the thread that faulted (or sent by a person who
// wants a core file). Nothing of the station can run any more.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

template <std::size_t n>
bool one_of(int number, const int (&signals)[n]) {
    return std::find(signals, signals + n, number) != signals + n;
}

void on_signal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

// Only calls that are safe in a signal handler: the release goes straight to the port,
// however the writer thread stands, then the signal's default action (SA_RESETHAND put it
// back; SA_NODEFER lets it through at once).
void on_fault(int number) {
    const int port = keyer_port_fd.load();
    std::size_t done = 0;
    for (int waits = 0; port >= 0 && done < sizeof raw_release && waits < 10;) {
        const ssize_t wrote = write(port, raw_release + done, sizeof raw_release - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{port, POLLOUT, 0};
            poll(&ready, 1, 100);
            ++waits;
        } else {
            break;
        }
    }
    raise(number);
}

}  // namespace

SignalCourse signal_course(int number) {
    switch (number) {
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT: return SignalCourse::close;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return SignalCourse::release_then_stop;
    default: break;
    }
    if (one_of(number, fault_signals)) return SignalCourse::fault;
    if (one_of(number, ending_signals)) return SignalCourse::close_then_end;
    if (number >= SIGRTMIN && number <= SIGRTMAX) return SignalCourse::close_then_end;
    return SignalCourse::none;
}

std::string signal_name(int number) {
    if (number >= SIGRTMIN && number <= SIGRTMAX)
        return number == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
    if (const char* short_name = sigabbrev_np(number); short_name != nullptr) return std::string("SIG") + short_name;
    return "signal " + std::to_string(number);
}

bool remote_signals_catch() {
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    sigemptyset(&loop_signals);
    for (int number = 1; number <= SIGRTMAX; ++number) {
        const SignalCourse course = signal_course(number);
        if (course == SignalCourse::none) continue;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (course == SignalCourse::fault) {
            action.sa_handler = on_fault;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
        } else {
            action.sa_handler = on_signal;
            action.sa_flags = SA_RESTART;
            sigaddset(&loop_signals, number);
        }
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    // Blocked here, so in every thread started from now on; the main loop's wait lets them in.
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &loop_signals, &before);
    wait_mask = before;
    for (int number = 1; number <= SIGRTMAX; ++number)
        if (sigismember(&loop_signals, number) == 1) sigdelset(&wait_mask, number);
    return true;
}

int remote_signals_fd() { return signal_pipe[0]; }

int remote_signals_take() {
    unsigned char number = 0;
    return read(signal_pipe[0], &number, 1) == 1 ? number : 0;
}

const sigset_t* remote_signals_wait_mask() { return &wait_mask; }

void remote_signals_default_action(int number) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    struct sigaction caught {};
    sigaction(number, &plain, &caught);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    raise(number);                                      // waits, blocked, on this thread
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);  // the default action happens here
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(number, &caught, nullptr);
}
