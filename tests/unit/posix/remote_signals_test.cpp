// lonvar-remote's signals, real: which ones it catches and how, that the main loop's ones
// come in only while it waits, that a fault's handler writes the release straight to the
// port and then ends the process by the same signal, and that a stop stops it and leaves
// the signal caught again once it is continued. Whatever changes a process's signals runs
// in a child of its own.
#include "posix/posix_fixture.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_port.h"
#include "linux/remote_signals.h"
#include "linux/serial_port_posix.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Linux's default action of each signal below the real-time ones (signal(7)); every
// real-time signal ends the process.
enum class Default { ends, stops, nothing };

Default default_action(int number) {
    switch (number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGSTOP: return Default::stops;
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH: return Default::nothing;
    default: return Default::ends;
    }
}

// glibc keeps the two numbers below SIGRTMIN for itself: no program may catch them.
bool for_the_c_library(int number) { return number > 31 && number < SIGRTMIN; }

bool loop_takes(SignalCourse course) {
    return course == SignalCourse::close || course == SignalCourse::close_then_end ||
           course == SignalCourse::release_then_stop;
}

// Whether this system lets a thread block the signal (qemu-user keeps the last two
// real-time signals for itself). Blocks it, in the child that asks.
bool blockable(int number) {
    sigset_t one, now;
    sigemptyset(&one);
    sigaddset(&one, number);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, number) == 1;
}

// Run `body` in a child process, which ends with what it returns (or by a signal); the
// child's status as waitpid gives it. `on_stop` runs in the parent each time the child
// stops; the child is continued after it.
int in_child(const std::function<int()>& body, const std::function<void(pid_t)>& on_stop = {}) {
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own whose parent is in the same session: a stop signal stops it,
        // whatever group the tests run in. No core file from the faults.
        setpgid(0, 0);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        _exit(body());
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WUNTRACED) != child) return -1;
        if (!WIFSTOPPED(status)) return status;
        if (on_stop) on_stop(child);
        kill(child, SIGCONT);
    }
}

// A pty in raw mode: `port` is the program's end, `keyer` the end the keyer reads.
struct Line {
    int keyer = -1;
    int port = -1;
    Line() {
        EXPECT_EQ(openpty(&keyer, &port, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(port, &raw);
        cfmakeraw(&raw);
        tcsetattr(port, TCSANOW, &raw);
    }
    ~Line() {
        if (port >= 0) close(port);
        if (keyer >= 0) close(keyer);
    }
    // What the keyer has received: everything until the line is quiet for 200 ms.
    Bytes received() const {
        Bytes got;
        for (;;) {
            pollfd wait{keyer, POLLIN, 0};
            if (poll(&wait, 1, 200) <= 0) return got;
            std::uint8_t block[64];
            const ssize_t n = read(keyer, block, sizeof block);
            if (n <= 0) return got;
            got.insert(got.end(), block, block + n);
        }
    }
};

const Bytes release(std::begin(raw_release), std::end(raw_release));

}  // namespace

// Every signal whose default ends or stops the process has a course, but SIGKILL and
// SIGSTOP (no program may catch them) and SIGPIPE (ignored: a failed send); the stop
// requests of old close as before; the faults are the signals of the program's own errors.
TEST(RemoteSignals, EverySignalThatWouldEndOrStopTheProgramHasACourse) {
    const std::set<int> requests = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    const std::set<int> faults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
    for (int number = 1; number <= SIGRTMAX; ++number) {
        SCOPED_TRACE(signal_name(number));
        const SignalCourse course = signal_course(number);
        if (for_the_c_library(number) || number == SIGKILL || number == SIGSTOP || number == SIGPIPE ||
            (number < SIGRTMIN && default_action(number) == Default::nothing)) {
            EXPECT_EQ(course, SignalCourse::none);
        } else if (number < SIGRTMIN && default_action(number) == Default::stops) {
            EXPECT_EQ(course, SignalCourse::release_then_stop);
        } else if (requests.count(number) != 0) {
            EXPECT_EQ(course, SignalCourse::close);
        } else if (faults.count(number) != 0) {
            EXPECT_EQ(course, SignalCourse::fault);
        } else {
            EXPECT_EQ(course, SignalCourse::close_then_end);
        }
    }
    EXPECT_EQ(signal_name(SIGUSR1), "SIGUSR1");
    EXPECT_EQ(signal_name(SIGRTMIN + 2), "SIGRTMIN+2");
}

// The handler of each caught signal is in place and SIGPIPE ignored; the ones the main
// loop acts on are blocked (so in every thread started later: no keyer transfer sees an
// interruption), the faults are not (a fault cannot wait).
TEST(RemoteSignals, CatchingPutsAHandlerOnEachAndBlocksTheLoopsOnes) {
    const int status = in_child([] {
        if (!remote_signals_catch()) return 100;
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        for (int number = 1; number <= SIGRTMAX; ++number) {
            if (for_the_c_library(number) || number == SIGKILL || number == SIGSTOP) continue;
            struct sigaction now {};
            sigaction(number, nullptr, &now);
            const SignalCourse course = signal_course(number);
            const bool handled = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
            if (number == SIGPIPE ? now.sa_handler != SIG_IGN : handled != (course != SignalCourse::none))
                return number;
            if ((sigismember(&blocked, number) == 1) != loop_takes(course) && blockable(number)) return number;
            if (course == SignalCourse::fault && (now.sa_flags & SA_RESETHAND) == 0) return number;
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << WEXITSTATUS(status) << " is not caught as its course says";
}

// Signals sent while the loop is busy wait; its wait lets them in, and each is taken.
TEST(RemoteSignals, TheLoopsSignalsComeInOnlyWhileItWaits) {
    const int status = in_child([] {
        if (!remote_signals_catch()) return 100;
        kill(getpid(), SIGUSR1);
        kill(getpid(), SIGTSTP);
        if (remote_signals_take() != 0) return 1;  // not taken outside the wait
        std::set<int> taken;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taken.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{remote_signals_fd(), POLLIN, 0};
            const timespec limit{1, 0};
            ppoll(&wait, 1, &limit, remote_signals_wait_mask());
            while (const int number = remote_signals_take()) taken.insert(number);
        }
        return taken == std::set<int>{SIGUSR1, SIGTSTP} ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A fault ends the program where it stands, the writer thread perhaps mid-item: the
// handler writes the release to the port itself, then the signal ends the process as its
// default does, so whatever started it sees the real cause.
TEST(RemoteSignals, AFaultWritesTheReleaseStraightToThePortThenEndsByTheSameSignal) {
    struct Fault {
        int number;
        void (*cause)();
    };
    const Fault faults[] = {
        {SIGSEGV, [] {  // a real one: a store to a page no one may touch
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
         }},
        {SIGABRT, [] { std::abort(); }},                                // a failed check
        {SIGBUS, [] { raise(SIGBUS); }},
        {SIGFPE, [] { raise(SIGFPE); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(signal_name(fault.number));
        Line line;
        const int status = in_child([&] {
            if (!remote_signals_catch()) return 100;
            keyer_port_fd = line.port;
            fault.cause();
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), fault.number);
        EXPECT_EQ(line.received(), release);
    }
    Line line;  // no port open: nothing written, the same end
    const int status = in_child([] {
        if (!remote_signals_catch()) return 100;
        keyer_port_fd = -1;
        raise(SIGSEGV);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

// The default action once the key is let go: an ending signal ends the process by that
// signal; a stop stops it, and once continued the signal is caught and blocked as before.
TEST(RemoteSignals, TheDefaultActionEndsOrStopsAndAStopLeavesTheSignalCaught) {
    for (const int number : {SIGUSR1, SIGALRM, SIGXFSZ}) {
        SCOPED_TRACE(signal_name(number));
        const int status = in_child([number] {
            if (!remote_signals_catch()) return 100;
            remote_signals_default_action(number);
            return 1;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), number);
    }
    for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(signal_name(number));
        std::vector<int> stops;
        const int status = in_child(
            [number] {
                if (!remote_signals_catch()) return 100;
                struct sigaction caught {};
                sigaction(number, nullptr, &caught);
                remote_signals_default_action(number);
                struct sigaction after {};
                sigaction(number, nullptr, &after);
                sigset_t blocked;
                pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
                if (after.sa_handler != caught.sa_handler) return 1;
                if (sigismember(&blocked, number) != 1) return 2;
                kill(getpid(), number);  // caught again: taken by the loop, no stop
                pollfd wait{remote_signals_fd(), POLLIN, 0};
                const timespec limit{10, 0};
                ppoll(&wait, 1, &limit, remote_signals_wait_mask());
                return remote_signals_take() == number ? 0 : 3;
            },
            [&](pid_t child) { stops.push_back(child); });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(stops.size(), 1u) << "stopped once, by the default action";
    }
}

// The handler's release is the writer's: the same bytes in the same order on the line.
class RemoteSignalsWriter : public PosixLayer {
protected:
    void TearDown() override {
        keyer_close_port();
        keyer_state_reset();
        PosixLayer::TearDown();
    }
};

TEST_F(RemoteSignalsWriter, TheRawReleaseIsWhatTheWriterWritesAtARelease) {
    Line line;
    char name[128];
    ASSERT_EQ(ttyname_r(line.port, name, sizeof name), 0);
    keyer_device = name;
    ASSERT_EQ(keyer_open_port(0), 0);
    keyer_state_reset();
    keyer_link.attached = 1;  // attached, loops not running: the test is the writer
    keyer_set_tune(1);
    keyer_send_paddle(2);
    keyer_request_pass();
    line.received();
    keyer_release();
    keyer_request_pass();
    EXPECT_EQ(line.received(), release);
}
