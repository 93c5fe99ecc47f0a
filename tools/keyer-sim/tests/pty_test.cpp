// The keyer-sim command end to end: a host opens the pty slave as its serial
// port, and a harness drives the command over its stdin and stdout.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Generous: CI runs on two shared cores. Waits end as soon as the condition holds.
constexpr auto DEADLINE = std::chrono::seconds(10);

struct Simulator {
    pid_t pid = -1;
    int to_sim = -1;    // its stdin
    int from_sim = -1;  // its stdout
    std::string pending;
    std::string slave_path;

    bool start(std::vector<std::string> args) {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        args.insert(args.begin(), KEYER_SIM_COMMAND);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, KEYER_SIM_COMMAND, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        to_sim = in_pipe[1];
        from_sim = out_pipe[0];
        if (rc != 0) return false;
        std::string first = read_line();
        if (first.rfind("PTY ", 0) != 0) return false;
        slave_path = first.substr(4);
        return true;
    }

    // One line from the simulator's stdout; empty when none came in time.
    std::string read_line() {
        auto end = Clock::now() + DEADLINE;
        for (;;) {
            std::size_t eol = pending.find('\n');
            if (eol != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return "";
            pollfd p{from_sim, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(from_sim, buf, sizeof buf);
            if (n <= 0) return "";
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

    std::string command(const std::string& line) {
        std::string with_newline = line + "\n";
        if (write(to_sim, with_newline.data(), with_newline.size()) < 0) return "";
        return read_line();
    }

    // Wait for the process to end by itself; true when it did in time.
    bool wait_exit(int& status) {
        auto end = Clock::now() + DEADLINE;
        while (Clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            poll(nullptr, 0, 10);
        }
        return false;
    }

    ~Simulator() {
        if (to_sim >= 0) close(to_sim);
        if (from_sim >= 0) close(from_sim);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Open the slave as a host's serial port would: 1200 baud, 8N1, raw.
int open_port(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

void write_all(int fd, const Bytes& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Read until `count` bytes came or the deadline passed.
Bytes read_bytes(int fd, std::size_t count) {
    Bytes got;
    auto end = Clock::now() + DEADLINE;
    while (got.size() < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t buf[256];
        ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Poll a condition until it holds or the deadline passes.
template <typename Condition>
bool eventually(Condition condition) {
    auto end = Clock::now() + DEADLINE;
    while (Clock::now() < end) {
        if (condition()) return true;
        poll(nullptr, 0, 20);
    }
    return condition();
}

std::string temp_path(const char* name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/keyer-sim-test-" +
           std::to_string(getpid()) + "-" + name;
}

}  // namespace

TEST(KeyerSimCommand, HandshakeOverThePtySurvivesManyReopens) {
    const std::string log = temp_path("log");
    std::remove(log.c_str());
    Simulator sim;
    ASSERT_TRUE(sim.start({"--fast", "--version", "21", "--log", log}));

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int fd = open_port(sim.slave_path);
        ASSERT_GE(fd, 0);
        const uint8_t t = static_cast<uint8_t>(0x50 + round);
        write_all(fd, {0x13, 0x13, 0x13, 0x00, 0x04, t});
        EXPECT_EQ(read_bytes(fd, 1), Bytes{t});
        write_all(fd, {0x00, 0x02});
        EXPECT_EQ(read_bytes(fd, 1), Bytes{21});
        write_all(fd, {0x0E, 0x04, 'O', 'K', 0x00, 0x03});
        EXPECT_EQ(read_bytes(fd, 2), (Bytes{'O', 'K'}));
        close(fd);
    }
    // The host's close is noticed; what it wrote last was still heard.
    std::string state;
    EXPECT_TRUE(eventually([&] {
        state = sim.command("state");
        return state.find(" closes=8 ") != std::string::npos && state.find("port=closed") != std::string::npos;
    })) << state << "\n" << sim.command("log");
    std::string logged = sim.command("log");
    EXPECT_EQ(logged.rfind("LOG 13 13 13 00 04 50 00 02 0E 04 4F 4B 00 03 13", 0), 0u) << logged;
    EXPECT_TRUE(eventually([&] { return file_text(log).find("00 04 57") != std::string::npos; }));

    EXPECT_EQ(sim.command("quit"), "OK bye");
    int status = 0;
    ASSERT_TRUE(sim.wait_exit(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::remove(log.c_str());
}

TEST(KeyerSimCommand, InjectionsReachAnOpenHostThroughTheLink) {
    const std::string link = temp_path("link");
    Simulator sim;
    ASSERT_TRUE(sim.start({"--link", link}));
    int fd = open_port(link);
    ASSERT_GE(fd, 0);
    // The simulator notices the host's open on its own; then injections reach it.
    ASSERT_TRUE(eventually([&] { return sim.command("state").find("port=open") != std::string::npos; }));
    EXPECT_EQ(sim.command("pot 5"), "OK 85");
    EXPECT_EQ(read_bytes(fd, 1), Bytes{0x85});
    write_all(fd, {0x00, 0x0B});  // the extended command set, on which buttons report
    ASSERT_TRUE(eventually([&] { return sim.command("state").find("set=extended") != std::string::npos; }));
    EXPECT_EQ(sim.command("button 2"), "OK CA");
    EXPECT_EQ(sim.command("release"), "OK C8");
    EXPECT_EQ(read_bytes(fd, 2), (Bytes{0xCA, 0xC8}));
    write_all(fd, {0x07});
    EXPECT_EQ(read_bytes(fd, 1), Bytes{0x85});
    close(fd);

    // Nothing is kept for a host that is not there.
    ASSERT_TRUE(eventually([&] { return sim.command("state").find("port=closed") != std::string::npos; }));
    EXPECT_EQ(sim.command("paddle L"), "OK DE");
    fd = open_port(link);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(eventually([&] { return sim.command("state").find("port=open") != std::string::npos; }));
    write_all(fd, {0x07});
    EXPECT_EQ(read_bytes(fd, 1), Bytes{0x85});
    close(fd);

    // End of its command input ends the simulator, and its link goes with it.
    close(sim.to_sim);
    sim.to_sim = -1;
    int status = 0;
    ASSERT_TRUE(sim.wait_exit(status));
    EXPECT_NE(access(link.c_str(), F_OK), 0);
}
