// Any sequence of events at one station (the operator, the keyer, the peer link and
// time passing), with the keyer simulator at the end of the serial line, checked against
// the key-up rule after every event (tests/unit/sequence/key_up_watch.h). A violation
// prints the shortest sequence found as readable steps and keeps it as a file that the
// replay test runs from then on (tests/fuzz/seeds/station_sequence_fuzz/).
//
// The station runs on one virtual clock in milliseconds: the link's short tick and beats,
// the quick release, the keyed handshake's limit, the timed paddle's playout, the
// keep-alive and the front ends' keyer reattach with its spacing. A shape byte picks the
// front end (the Windows program, or lonvar-remote with its stop signals and its relink)
// and a link key (the peer then proves it, is a stranger, holds a wrong key or never
// answers).
//
// What the sequences do not reach, and where it is proven instead:
// - real Win32 timing: the writer's event waits and 3 ms drain interval, the reader's
//   cancelled reads, detach's grace for a stuck writer, Exit ending the process while the
//   reader or a player still runs (end-to-end keyer link and safety tests, benchmarks);
// - the real serial port: overlapped transfers, line errors (here a vanished port is a
//   line that may come back, on the same handle or only on a new open, and a release
//   written meanwhile is judged unkeepable: it reaches no keyer);
// - Winsock's own notices and partial sends (end-to-end peer tests);
// - the window: dialogs, focus, message boxes that block the player's thread (here a box
//   returns at once), the bounded panes (end-to-end console and message tests);
// - start-up, the config file's loading, the COM port probe's own calls (a Setup event
//   says which ports the probe finds);
// - lonvar-remote's main loop itself: its signal handling beyond the four that run the
//   Close action (SIGUSR1, SIGALRM, SIGTSTP and the like: tests/unit/posix and end-to-end),
//   its reconnect pause (here a relink event opens the link again at once).
// While the keyer's operator has the paddles (break-in), the keyer holds its queue, a
// release's PTT-off among it, so the PTT is theirs until they let go; then it must act,
// a clear in between notwithstanding.
#include "sequence/sequence_events.h"
#include "sequence/sequence_run.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace station_sequence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < shape_size) return 0;
    const Outcome outcome = sequence_run(data, size);
    if (!outcome.violated) return 0;

    const std::vector<std::uint8_t> shortest = sequence_shortest({data, data + size}, outcome.invariant);
    std::fprintf(stderr, "\n==== key-up rule broken; the shortest sequence found:\n%s",
                 sequence_report(shortest).c_str());
    const char* folder = std::getenv("LONVAR_SEQUENCE_KEEP");
    const std::string kept = sequence_keep(shortest, folder != nullptr ? folder : ".");
    if (!kept.empty())
        std::fprintf(stderr, "kept as %s: copy it into tests/fuzz/seeds/station_sequence_fuzz/ to replay it in "
                             "the unit tests\n", kept.c_str());
    std::abort();
}
