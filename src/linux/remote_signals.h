// The signals that would end or stop lonvar-remote. Its keyer drives a transmitter far from
// the operator, so none of them may leave the key down: each one lets go of the key first,
// then the process ends or stops as the signal asks.
#pragma once

#include "keyer/keyer_protocol.h"

#include <csignal>
#include <cstdint>
#include <string>

enum class SignalCourse {
    none,         // left to the system: SIGKILL and SIGSTOP cannot be caught, the rest end nothing
    close,        // asked to stop (SIGTERM, SIGINT, SIGHUP, SIGQUIT): the Close action, exit 0
    close_then_end,  // ends the process by default (SIGUSR1, SIGALRM, ...): the Close action,
                     // then the signal's own default, so the parent sees what ended it
    release_then_stop,  // stops the process by default (SIGTSTP, SIGTTIN, SIGTTOU): the key and
                        // everything asked of it let go, then stopped; nothing keys after SIGCONT
                        // until the ControlPoint or the operator asks anew
    fault,  // the program's own fault (SIGSEGV, SIGABRT, ...): the release written straight to
            // the port from the handler, then the default action
};

SignalCourse signal_course(int number);

// "SIGUSR1", "SIGRTMIN+3"; "signal N" for a number without a name.
std::string signal_name(int number);

// The keyer's release as one write: the bytes the writer writes at a release, in its order
// (tune off, pause off, paddle state 0, clear, PTT off). A fault handler can run no writer.
inline constexpr const auto& raw_release = release_sequence;

// Catch every signal with a course, on the main thread before any other thread starts:
// the signals the main loop acts on stay blocked in every thread and arrive only while the
// loop waits with remote_signals_wait_mask(), so no keyer transfer is ever interrupted.
// SIGPIPE is ignored (a peer that vanishes mid-send is a failed send). False when the
// signal pipe cannot be made.
bool remote_signals_catch();

// Readable while a caught signal waits to be taken; the next one, or 0.
int remote_signals_fd();
int remote_signals_take();

// The mask the main loop's wait runs with: the caught signals let through.
const sigset_t* remote_signals_wait_mask();

// Main thread, the key let go: the signal's default action now. A stop returns once the
// process is continued (or at once, where the system discards the stop: a process group
// with no shell to continue it), the signal caught again as before.
void remote_signals_default_action(int number);
