// Many random station sequences in one run, judged by the sequence watch: the figure the
// replay test's few thousand cannot give. Prints the first violations (shortest form),
// the counts and the rate; exits 1 when any sequence broke a rule.
//
//   station_sequences COUNT SEED [PROGRESS_EVERY]
#include "sequence/sequence_random.h"
#include "sequence/sequence_run.h"
#include "sequence/station_rig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT SEED [PROGRESS_EVERY]\n", argv[0]);
        return 2;
    }
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    const unsigned long seed = std::strtoul(argv[2], nullptr, 10);
    const unsigned long every = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    unsigned long violated = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const auto bytes = station_sequence::sequence_random(random);
        const auto outcome = station_sequence::sequence_run(bytes);
        if (outcome.violated && violated++ < 5) {
            const auto shortest = station_sequence::sequence_shortest(bytes, outcome.invariant);
            std::printf("violation in sequence %lu: %s\n%s\n", i, outcome.invariant.c_str(),
                        station_sequence::sequence_report(shortest).c_str());
        }
        if (every != 0 && (i + 1) % every == 0) {
            std::printf("%lu sequences, %lu violations, %.0f s\n", i + 1, violated, seconds());
            std::fflush(stdout);
        }
    }
    const auto& r = station_sequence::rig.reach;
    const double took = seconds();
    std::printf("seed %lu: %lu sequences, %lu violations in %.0f s (%.0f sequences/s)\n", seed, count, violated, took,
                took > 0 ? count / took : 0.0);
    std::printf("reach: %lu events, %lu with a peer connected, %lu with the keyer keyed; %lu releases judged "
                "(%lu of a keyed keyer), %lu Converse link ends; %lu message and %lu peer items queued\n",
                r.events, r.connected, r.keyer_keyed, r.releases, r.released_keyed, r.link_ends, r.message_items,
                r.peer_items);
    return violated == 0 ? 0 : 1;
}
