// keyer-sim: a simulated keyer on a pseudo-terminal, for tests and for
// operators without the hardware. See README.md beside this file's folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "keyer_sim/keyer.h"
#include "keyer_sim/pty.h"
#include "serve.h"

using namespace keyer_sim;

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: keyer-sim [options]\n"
        "  --version N       version byte answered to host open (default 23)\n"
        "  --fast            key queued text at once instead of at the set speed\n"
        "  --mute            answer nothing at all\n"
        "  --echo-mismatch   answer the echo test with a wrong byte\n"
        "  --no-version      answer the echo test but not host open\n"
        "  --log FILE        append every byte from the host to FILE as hex\n"
        "  --link PATH       make PATH a symlink to the pty's slave\n"
        "  --pot N           initial speed-pot position 0..63 (default 11)\n"
        "  --buffer N        send buffer size in bytes (default 96)\n"
        "  --high-water N    hold above N queued bytes (default 64)\n"
        "  --low-water N     release hold at N or fewer (default 32)\n"
        "  --no-stdin        take no commands; serve the pty until killed\n"
        "Prints 'PTY <slave path>' first, then one reply line per command line on stdin.\n",
        to);
}

// Accepts only a number that fills the whole argument and lies in low..high; otherwise out stays
// untouched. errno is cleared first because strtol sets it on overflow but does not reset it. Base
// 0 reads 0x17 as 23 and 010 as 8, while "23x" fails on the leftover x and an empty argument on
// end == text.
bool parse_number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 0);
    if (errno || *end || end == text || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    KeyerConfig config;
    ServeOptions serve_options;
    std::string link_path;
    long pot = 11;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Reads the argument after the option and steps i past it, so the loop does not take the
        // number for an option. A missing or bad number ends the program with code 2.
        auto value = [&](long low, long high, long& out) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], low, high, out)) {
                std::fprintf(stderr, "keyer-sim: %s needs a number %ld..%ld\n", a.c_str(), low, high);
                std::exit(2);
            }
            ++i;
        };
        // Takes the next argument whatever it looks like: --log --fast logs to a file named
        // --fast.
        auto text = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "keyer-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (a == "--version") { value(0, 255, n); config.version = static_cast<uint8_t>(n); }
        else if (a == "--fast") config.fast = true;
        else if (a == "--mute") config.fault = AttachFault::mute;
        else if (a == "--echo-mismatch") config.fault = AttachFault::echo_mismatch;
        else if (a == "--no-version") config.fault = AttachFault::no_version;
        else if (a == "--log") serve_options.log_path = text();
        else if (a == "--link") link_path = text();
        else if (a == "--pot") value(0, 63, pot);
        else if (a == "--buffer") { value(1, 65536, n); config.buffer_capacity = static_cast<std::size_t>(n); }
        else if (a == "--high-water") { value(0, 65536, n); config.high_water = static_cast<std::size_t>(n); }
        else if (a == "--low-water") { value(0, 65536, n); config.low_water = static_cast<std::size_t>(n); }
        else if (a == "--no-stdin") serve_options.read_stdin = false;
        else if (a == "--help" || a == "-h") { usage(stdout); return 0; }
        else {
            std::fprintf(stderr, "keyer-sim: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Checked after the loop because the two marks can come in either order. Equal marks pass;
    // --high-water 20 alone is refused, since the default low mark is 32.
    if (config.low_water > config.high_water) {
        std::fprintf(stderr, "keyer-sim: --low-water must not exceed --high-water\n");
        return 2;
    }

    Keyer k = keyer_make(config);
    // Writing the field directly sets the starting position without the status byte that
    // keyer_move_pot queues.
    k.pot = static_cast<uint8_t>(pot);

    KeyerPty pty;
    std::string error;
    if (!pty_open(pty, error)) {
        std::fprintf(stderr, "keyer-sim: %s\n", error.c_str());
        return 1;
    }
    if (!link_path.empty()) {
        // Replace a stale link from an earlier run, but never a real file.
        struct stat st {};
        // lstat inspects the link itself, so a link whose old pty is gone is still found. If a
        // real file holds the path, it stays and symlink fails with EEXIST.
        if (lstat(link_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_path.c_str());
        if (symlink(pty.slave_path.c_str(), link_path.c_str()) != 0) {
            std::fprintf(stderr, "keyer-sim: symlink %s: %s\n", link_path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Printed once the link exists, so a harness that waits for this line can open either path.
    // The flush matters when stdout is a pipe, where the line would otherwise sit in the buffer.
    std::printf("PTY %s\n", pty.slave_path.c_str());
    std::fflush(stdout);

    int rc = serve(k, pty, serve_options);

    // Reached when serve returns an error as well, so the link does not outlive the pty it names.
    if (!link_path.empty()) unlink(link_path.c_str());
    pty_close(pty);
    return rc;
}
