// The keyer's serial port on POSIX: termios at 1200 8N1, DTR on and RTS off where the
// line has modem lines, the same read time-outs as the program's port. The descriptor is
// non-blocking; every transfer waits with poll, so a write can be given up at detach.
// Every system call goes through posix_calls, where a test can make it fail.
#include "keyer/keyer_port.h"

#include "linux/monotonic.h"
#include "linux/posix_calls.h"
#include "linux/serial_port_posix.h"
#include "linux/stdout_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

std::string keyer_device;
std::atomic<int> keyer_port_fd{-1};

namespace {

constexpr int handshake_read_timeout_ms = 250;
constexpr int attached_read_timeout_ms = 10;
int read_timeout_ms = handshake_read_timeout_ms;
bool modem_lines = false;

// A pty (the keyer simulator) has no modem lines: the ioctls answer ENOTTY there. That
// is said once, and the port works on without them.
void set_modem_line(unsigned long request, int line) {
    if (posix_calls.ioctl(keyer_port_fd, request, &line) == 0) return;
    static bool reported = false;
    modem_lines = false;
    if (reported) return;
    reported = true;
    print_event("port", keyer_device + " has no modem lines (" + std::strerror(errno) + "): DTR and RTS left alone");
}

// The connect log says which step failed; the system's reason (no such device, permission
// denied: the user is not in the dialout group) is said beside it.
int failed(int code) {
    print_event("port", keyer_device + ": " + std::strerror(errno));
    return code;
}

void settle(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Wait for the port to be ready for `events`, at most `ms` (negative: no limit), or until
// `interrupt` (may be -1) is readable. True when the port is ready.
bool wait_port(short events, int ms, int interrupt) {
    pollfd waits[2] = {{keyer_port_fd, events, 0}, {interrupt, POLLIN, 0}};
    const int count = posix_calls.poll(waits, interrupt >= 0 ? 2 : 1, ms);
    if (count <= 0) return false;
    if (interrupt >= 0 && (waits[1].revents & POLLIN) != 0) return false;
    return (waits[0].revents & events) != 0;
}

}  // namespace

// The record's COM number means nothing here: the log names the device.
void keyer_port_label(unsigned, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", keyer_device.c_str());
}

int keyer_open_port(unsigned) {
    keyer_port_fd = posix_calls.open(keyer_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (keyer_port_fd < 0) return failed(port_open_failed);
    // No other program shares the keyer's line while it is attached.
    posix_calls.ioctl(keyer_port_fd, TIOCEXCL, nullptr);

    termios line{};
    if (posix_calls.tcgetattr(keyer_port_fd, &line) != 0) return failed(port_get_state_failed);
    cfmakeraw(&line);
    cfsetispeed(&line, B1200);
    cfsetospeed(&line, B1200);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;  // CLOCAL: the keyer drives no carrier or DSR
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (posix_calls.tcsetattr(keyer_port_fd, TCSANOW, &line) != 0) return failed(port_set_state_failed);

    modem_lines = true;
    set_modem_line(TIOCMBIS, TIOCM_DTR);
    if (modem_lines) set_modem_line(TIOCMBIC, TIOCM_RTS);
    read_timeout_ms = handshake_read_timeout_ms;

    settle(400);  // let the keyer settle after DTR comes up
    if (posix_calls.tcflush(keyer_port_fd, TCIFLUSH) != 0) return failed(port_purge_failed);
    return 0;
}

int keyer_write(const std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t wrote = posix_calls.write(keyer_port_fd, bytes + done, n - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_port(POLLOUT, -1, keyer_abort_fd())) continue;
        }
        return 0;
    }
    return 1;
}

int keyer_read(std::uint8_t* buffer, std::size_t n) {
    const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(read_timeout_ms);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline || !wait_port(POLLIN, static_cast<int>(deadline - now), -1)) return 0;
        const ssize_t got = posix_calls.read(keyer_port_fd, buffer + done, n - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return 0;
    }
    return 1;
}

void keyer_port_after_handshake() { read_timeout_ms = attached_read_timeout_ms; }

void keyer_close_port() {
    if (keyer_port_fd < 0) return;
    if (modem_lines) {
        int dtr = TIOCM_DTR;
        posix_calls.ioctl(keyer_port_fd, TIOCMBIC, &dtr);
    }
    // Given up before it is closed: a fault handler never writes to a number reused meanwhile.
    posix_calls.close(keyer_port_fd.exchange(-1));
}
