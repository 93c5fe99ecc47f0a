// The keyer's serial port on POSIX under failing system calls, on a real pseudo-terminal:
// interruptions and short writes lose no byte, a device that vanishes makes every
// transfer report failure, and each failing step of the open gives its own code.
#include "posix/posix_fixture.h"

#include "keyer/keyer_loops.h"
#include "keyer/keyer_port.h"
#include "linux/serial_port_posix.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

FaultScript fault;

ssize_t failing_write(int fd, const void* bytes, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.write(fd, bytes, size);
}
ssize_t failing_read(int fd, void* buffer, std::size_t size) {
    return scripted_failure(fault) ? -1 : posix_real_calls.read(fd, buffer, size);
}
// A line that takes two bytes a call, and is interrupted before every other call.
ssize_t interrupted_short_write(int fd, const void* bytes, std::size_t size) {
    if (++fault.calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return posix_real_calls.write(fd, bytes, size < 2 ? size : 2);
}
int failing_tcgetattr(int fd, termios* line) {
    return scripted_failure(fault) ? -1 : posix_real_calls.tcgetattr(fd, line);
}
int failing_tcsetattr(int fd, int when, const termios* line) {
    return scripted_failure(fault) ? -1 : posix_real_calls.tcsetattr(fd, when, line);
}
int failing_tcflush(int fd, int queue) { return scripted_failure(fault) ? -1 : posix_real_calls.tcflush(fd, queue); }
int failing_open(const char* path, int flags, mode_t mode) {
    return scripted_failure(fault) ? -1 : posix_real_calls.open(path, flags, mode);
}

// A USB adapter's modem lines, which a pty does not have: every request is noted.
std::vector<std::pair<unsigned long, int>> modem_requests;
int adapter_ioctl(int fd, unsigned long request, void* argument) {
    if (request == TIOCMBIS || request == TIOCMBIC) {
        modem_requests.emplace_back(request, *static_cast<int*>(argument));
        return 0;
    }
    return posix_real_calls.ioctl(fd, request, argument);
}

class SerialPortPosix : public PosixLayer {
protected:
    int master = -1;

    void SetUp() override {
        PosixLayer::SetUp();
        fault = {};
        modem_requests.clear();
        int slave = -1;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        close(slave);  // the port opens it by name
        keyer_device = name;
    }

    void TearDown() override {
        posix_calls = posix_real_calls;
        keyer_close_port();
        if (master >= 0) close(master);
        PosixLayer::TearDown();
    }

    // What the keyer end of the line receives, waiting for `count` bytes at most 10 s.
    Bytes received(std::size_t count) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{master, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            std::uint8_t block[64];
            const ssize_t n = read(master, block, sizeof block);
            if (n > 0) got.insert(got.end(), block, block + n);
        }
        return got;
    }

    void send_from_keyer(const Bytes& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(SerialPortPosix, InterruptionsAndShortWritesLoseNoByte) {
    ASSERT_EQ(keyer_open_port(3), 0);
    posix_calls.write = interrupted_short_write;
    const Bytes bytes = {0x00, 0x04, 0x55, 0x13, 0x13, 0x13, 'C', 'Q', ' ', 'D', 'E'};
    EXPECT_EQ(keyer_write(bytes.data(), bytes.size()), 1);
    EXPECT_GE(fault.calls, static_cast<int>(bytes.size()));
    EXPECT_EQ(received(bytes.size()), bytes);

    posix_calls = posix_real_calls;
    posix_calls.read = failing_read;
    fault = {2, EINTR, 0};
    send_from_keyer({0x55, 0x17});
    std::uint8_t reply[2] = {};
    EXPECT_EQ(keyer_read(reply, 2), 1);
    EXPECT_GE(fault.calls, 3) << "two interruptions, then one read for both bytes or one each";
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 0x17);
}

// A keyer unplugged (a USB adapter gone: ENXIO or EIO) fails every transfer, and the
// reader's loop hears of it as a fault, never as an empty read.
TEST_F(SerialPortPosix, AVanishedDeviceFailsEveryTransfer) {
    for (const int error : {EIO, ENXIO}) {
        SCOPED_TRACE(error);
        keyer_close_port();
        posix_calls = posix_real_calls;
        ASSERT_EQ(keyer_open_port(3), 0);
        posix_calls.write = failing_write;
        posix_calls.read = failing_read;
        fault = {-1, error, 0};
        const std::uint8_t byte = 'K';
        EXPECT_EQ(keyer_write(&byte, 1), 0);
        send_from_keyer({0x40});
        std::uint8_t got = 0;
        EXPECT_EQ(keyer_read(&got, 1), 0);
        EXPECT_EQ(keyer_reader_next(&got), ReaderGot::fault);
    }
}

TEST_F(SerialPortPosix, AClosedLineFailsAsAVanishedDevice) {
    ASSERT_EQ(keyer_open_port(3), 0);
    close(master);
    master = -1;
    std::uint8_t got = 0;
    EXPECT_EQ(keyer_reader_next(&got), ReaderGot::fault);
    EXPECT_EQ(keyer_read(&got, 1), 0);
    const std::uint8_t byte = 'K';
    EXPECT_EQ(keyer_write(&byte, 1), 0);
}

TEST_F(SerialPortPosix, EachFailingStepOfTheOpenGivesItsCode) {
    struct Case {
        const char* name;
        void (*install)();
        int code;
    };
    const Case cases[] = {
        {"no such device", [] { posix_calls.open = failing_open; }, port_open_failed},
        {"line settings unreadable", [] { posix_calls.tcgetattr = failing_tcgetattr; }, port_get_state_failed},
        {"line settings refused", [] { posix_calls.tcsetattr = failing_tcsetattr; }, port_set_state_failed},
        {"input not purged", [] { posix_calls.tcflush = failing_tcflush; }, port_purge_failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posix_calls = posix_real_calls;
        fault = {1, EIO, 0};
        c.install();
        EXPECT_EQ(keyer_open_port(3), c.code);
        EXPECT_EQ(fault.calls, 1);
        keyer_close_port();
        EXPECT_EQ(keyer_port_fd, -1);
    }
    posix_calls = posix_real_calls;
    EXPECT_EQ(keyer_open_port(3), 0) << "a pty without modem lines still opens";
}

// Where the line has modem lines, the port raises DTR and drops RTS at the open, and
// drops DTR at the close.
TEST_F(SerialPortPosix, AnAdaptersModemLinesAreSetAtOpenAndDTRDroppedAtClose) {
    posix_calls.ioctl = adapter_ioctl;
    ASSERT_EQ(keyer_open_port(3), 0);
    const std::vector<std::pair<unsigned long, int>> at_open = {{TIOCMBIS, TIOCM_DTR}, {TIOCMBIC, TIOCM_RTS}};
    EXPECT_EQ(modem_requests, at_open);
    keyer_close_port();
    const std::vector<std::pair<unsigned long, int>> all = {
        {TIOCMBIS, TIOCM_DTR}, {TIOCMBIC, TIOCM_RTS}, {TIOCMBIC, TIOCM_DTR}};
    EXPECT_EQ(modem_requests, all);
}

}  // namespace
