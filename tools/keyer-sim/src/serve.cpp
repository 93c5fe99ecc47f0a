#include "serve.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "keyer_sim/console.h"

namespace keyer_sim {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

// While no host holds the port the master cannot be polled (it reports a
// hang-up at once), so the loop looks for the next open at this interval.
constexpr int HOST_ABSENT_POLL_MS = 20;

struct Link {
    KeyerPty& pty;
    bool host_present = false;
    std::vector<uint8_t> pending;  // bytes for the host not yet written
    std::FILE* log = nullptr;
};

int64_t clock_us(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

// Bytes the keyer said go to the host if one is there; with no host on the
// line they are lost, as they would be on a real serial cable.
void collect_output(Keyer& k, Link& link) {
    std::vector<uint8_t> out = keyer_take_output(k);
    if (out.empty()) return;
    // The host may have opened since the loop last looked (its first bytes
    // are what made the keyer answer), so look again before dropping.
    if (!link.host_present && pty_host_present(link.pty)) link.host_present = true;
    if (link.host_present) link.pending.insert(link.pending.end(), out.begin(), out.end());
}

void write_pending(Link& link) {
    while (!link.pending.empty()) {
        ssize_t n = write(link.pty.master, link.pending.data(), link.pending.size());
        if (n > 0) {
            link.pending.erase(link.pending.begin(), link.pending.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for POLLOUT
        link.pending.clear();  // EIO: the host has gone
        return;
    }
}

void log_bytes(Link& link, const uint8_t* bytes, std::size_t n) {
    if (!link.log || n == 0) return;
    std::string text = hex_bytes(std::vector<uint8_t>(bytes, bytes + n));
    std::fprintf(link.log, "%s\n", text.c_str());
    std::fflush(link.log);
}

void host_left(Keyer& k, Link& link) {
    link.host_present = false;
    link.pending.clear();
    keyer_line_reset(k);
}

// Read everything the host wrote. Returns false when the host has closed the port.
bool read_host(Keyer& k, Link& link, std::chrono::steady_clock::time_point start) {
    uint8_t buf[512];
    for (;;) {
        ssize_t n = read(link.pty.master, buf, sizeof buf);
        if (n > 0) {
            log_bytes(link, buf, static_cast<std::size_t>(n));
            keyer_advance_to(k, clock_us(start));
            for (ssize_t i = 0; i < n; ++i) keyer_receive(k, buf[i]);
            collect_output(k, link);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // EIO (or end of file): no slave open any more
    }
}

void reply(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int serve(Keyer& k, KeyerPty& pty, const ServeOptions& options) {
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGPIPE, SIG_IGN);

    Link link{pty, false, {}, nullptr};
    if (!options.log_path.empty()) {
        link.log = std::fopen(options.log_path.c_str(), "a");
        if (!link.log) {
            std::fprintf(stderr, "keyer-sim: cannot open log %s: %s\n", options.log_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    bool stdin_open = options.read_stdin;
    std::string input;
    bool quit = false;

    while (!quit && !stop_requested) {
        if (!link.host_present) {
            // A host that opened, wrote and closed between two looks still
            // gets its bytes logged and heard; the answers have nowhere to go.
            if (pty_host_present(pty)) link.host_present = true;
            read_host(k, link, start);
        }

        const int64_t now = clock_us(start);
        keyer_advance_to(k, now);
        collect_output(k, link);
        write_pending(link);

        int timeout_ms = -1;
        if (auto next = keyer_next_event_us(k))
            timeout_ms = static_cast<int>(std::max<int64_t>(0, (*next - now + 999) / 1000));
        if (!link.host_present)
            timeout_ms = timeout_ms < 0 ? HOST_ABSENT_POLL_MS
                                        : std::min(timeout_ms, HOST_ABSENT_POLL_MS);

        pollfd fds[2];
        nfds_t nfds = 0;
        int stdin_slot = -1, master_slot = -1;
        if (stdin_open) {
            stdin_slot = static_cast<int>(nfds);
            fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (link.host_present) {
            master_slot = static_cast<int>(nfds);
            short events = POLLIN;
            if (!link.pending.empty()) events |= POLLOUT;
            fds[nfds++] = {pty.master, events, 0};
        }
        int ready = poll(fds, nfds, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("keyer-sim: poll");
            return 1;
        }

        if (master_slot >= 0) {
            short rev = fds[master_slot].revents;
            if (rev & (POLLIN | POLLHUP | POLLERR)) {
                // Data written just before a close is still read; then the
                // hang-up counts, unless the host has already opened again.
                bool readable = read_host(k, link, start);
                if ((!readable || (rev & POLLHUP)) && !pty_host_present(pty)) host_left(k, link);
            }
            if (link.host_present && (rev & POLLOUT)) write_pending(link);
        }

        if (stdin_slot >= 0 && (fds[stdin_slot].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[4096];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                // The harness has gone; nobody is left to drive the keyer.
                stdin_open = false;
                quit = true;
            } else {
                input.append(buf, static_cast<std::size_t>(n));
            }
            std::size_t eol;
            while ((eol = input.find('\n')) != std::string::npos) {
                std::string line = input.substr(0, eol);
                input.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                keyer_advance_to(k, clock_us(start));
                ConsoleReply r;
                if (line == "state")
                    r.line = "STATE " + keyer_describe(k) +
                             (link.host_present ? " port=open" : " port=closed");
                else
                    r = console_command(k, line);
                collect_output(k, link);
                write_pending(link);
                reply(r.line);
                if (r.quit) {
                    quit = true;
                    break;
                }
            }
        }
    }
    if (link.log) std::fclose(link.log);
    return 0;
}

}  // namespace keyer_sim
