// Many random station sequences in one run, judged by the sequence watch: the figure the
// replay test's few thousand cannot give. Prints the first violation of each kind (the
// invariant and what broke it, in its shortest form), how often each kind came, the
// counts and the rate, and how far the sequences reached; exits 1 when any sequence broke
// a rule.
//
//   station_sequences COUNT SEED [PROGRESS_EVERY] [WORKERS]
//
// With WORKERS above 1 the sequences run in that many processes (the rig's state is the
// program's, one per process): worker w runs every WORKERS-th sequence of its own stream
// (seed SEED + w), and the totals are added up here.
#include "sequence/sequence_random.h"
#include "sequence/sequence_run.h"
#include "sequence/station_rig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using station_sequence::RigReach;

// What a worker hands back: its counts, then its kinds of violation, one line each.
struct Tally {
    unsigned long sequences = 0, violated = 0;
    std::map<std::string, unsigned long> kinds;  // by the invariant and its cause
    RigReach reach;
};

// A violation's kind: its invariant, the cause the detail names first and the first thing
// found wrong, numbers left out.
std::string kind_of(const station_sequence::Outcome& outcome) {
    std::string what = outcome.detail.substr(0, outcome.detail.find_first_of(";(["));
    if (what.size() > 160) what.resize(160);
    std::string kind;
    for (const char c : what)
        if (c < '0' || c > '9') kind += c;
        else if (kind.empty() || kind.back() != '#') kind += '#';
    return outcome.invariant + " | " + kind;
}

// Runs sequence i of this process's stream for i = first, first + step, ...; reports the
// first of each kind of violation on stdout as it finds it.
Tally run(unsigned long count, unsigned long seed, unsigned long every, unsigned long first, unsigned long step,
          const std::chrono::steady_clock::time_point start) {
    Tally tally;
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const RigReach before = station_sequence::rig.reach;
    for (unsigned long i = first; i < count; i += step) {
        const auto bytes = station_sequence::sequence_random(random);
        const auto outcome = station_sequence::sequence_run(bytes);
        ++tally.sequences;
        if (outcome.violated) {
            ++tally.violated;
            if (tally.kinds[kind_of(outcome)]++ == 0) {
                const auto shortest = station_sequence::sequence_shortest(bytes, outcome.invariant);
                const std::string text = "violation in sequence " + std::to_string(i) + " (seed " +
                                         std::to_string(seed) + "): " + outcome.invariant + "\n" +
                                         station_sequence::sequence_report(shortest) + "\n";
                [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
            }
        }
        if (every != 0 && tally.sequences % every == 0) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%lu sequences (process %lu), %lu violations, %.0f s\n", tally.sequences, first,
                        tally.violated, took);
            std::fflush(stdout);
        }
    }
    tally.reach = station_sequence::rig_reach_since(station_sequence::rig.reach, before);
    return tally;
}

void add(Tally& into, const Tally& from) {
    into.sequences += from.sequences;
    into.violated += from.violated;
    for (const auto& [kind, n] : from.kinds) into.kinds[kind] += n;
    for (int f = 0; f < station_sequence::rig_reach_fields; ++f)
        station_sequence::rig_reach_field(into.reach, f) += station_sequence::rig_reach_field(const_cast<RigReach&>(from.reach), f);
}

std::string tally_text(const Tally& t) {
    std::string text = std::to_string(t.sequences) + " " + std::to_string(t.violated);
    for (int f = 0; f < station_sequence::rig_reach_fields; ++f)
        text += " " + std::to_string(station_sequence::rig_reach_field(const_cast<RigReach&>(t.reach), f));
    text += "\n";
    for (const auto& [kind, n] : t.kinds) text += std::to_string(n) + " " + kind + "\n";
    return text;
}

Tally tally_read(const std::string& text) {
    Tally t;
    std::size_t at = 0;
    const auto number = [&] {
        const unsigned long n = std::strtoul(text.c_str() + at, nullptr, 10);
        at = text.find_first_of(" \n", at);
        if (at != std::string::npos) ++at;
        return n;
    };
    t.sequences = number();
    t.violated = number();
    for (int f = 0; f < station_sequence::rig_reach_fields; ++f) station_sequence::rig_reach_field(t.reach, f) = number();
    while (at != std::string::npos && at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) t.kinds[line.substr(space + 1)] += std::strtoul(line.c_str(), nullptr, 10);
        at = end == std::string::npos ? end : end + 1;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT SEED [PROGRESS_EVERY] [WORKERS]\n", argv[0]);
        return 2;
    }
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    const unsigned long seed = std::strtoul(argv[2], nullptr, 10);
    const unsigned long every = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const unsigned long workers = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1;
    const auto start = std::chrono::steady_clock::now();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Tally total;
    if (workers <= 1) {
        total = run(count, seed, every, 0, 1, start);
    } else {
        std::vector<std::pair<pid_t, int>> children;
        for (unsigned long w = 0; w < workers; ++w) {
            int fds[2];
            if (pipe(fds) != 0) return 2;
            const pid_t pid = fork();
            if (pid < 0) return 2;
            if (pid == 0) {
                close(fds[0]);
                const std::string text = tally_text(run(count, seed + w, every, w, workers, start));
                for (std::size_t at = 0; at < text.size();) {
                    const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
                    if (n <= 0) _exit(2);
                    at += static_cast<std::size_t>(n);
                }
                _exit(0);
            }
            close(fds[1]);
            children.push_back({pid, fds[0]});
        }
        for (const auto& [pid, fd] : children) {
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
            close(fd);
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
                std::printf("worker %d failed (status %d)\n", static_cast<int>(pid), status);
                return 2;
            }
            add(total, tally_read(text));
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seed %lu: %lu sequences, %lu violations in %.0f s (%.0f sequences/s, %lu process%s)\n", seed,
                total.sequences, total.violated, took, took > 0 ? total.sequences / took : 0.0, workers,
                workers == 1 ? "" : "es");
    for (const auto& [kind, n] : total.kinds) std::printf("  %lu x %s\n", n, kind.c_str());
    std::fputs(station_sequence::rig_reach_text(total.reach).c_str(), stdout);
    return total.violated == 0 ? 0 : 1;
}
