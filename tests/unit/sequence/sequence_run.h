// Running a sequence of events at the station and explaining a violation: the run, the
// shortest sequence found that still breaks the same invariant, and its readable steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace station_sequence {

struct Outcome {
    bool violated = false;
    std::string invariant;
    std::string detail;
    std::size_t events = 0;  // events applied (up to and with the one that broke the rule)
};

// Runs the sequence from a station at rest. With `log`, every step goes into it in words,
// with the bytes that crossed the serial line.
Outcome sequence_run(const std::uint8_t* data, std::size_t size, std::vector<std::string>* log = nullptr);
inline Outcome sequence_run(const std::vector<std::uint8_t>& bytes, std::vector<std::string>* log = nullptr) {
    return sequence_run(bytes.data(), bytes.size(), log);
}

// The same sequence with the writer and reader loops and every message player on threads
// of their own (the time-passing events only give them time), ended by Close; the keyer
// must then be key-up. For ThreadSanitizer: what it finds is a data race in the program.
Outcome sequence_run_threaded(const std::vector<std::uint8_t>& bytes);

// Drops events (in ever smaller runs, then one by one) while the sequence still breaks
// `invariant`; returns the shortest sequence found.
std::vector<std::uint8_t> sequence_shortest(const std::vector<std::uint8_t>& bytes, const std::string& invariant);

// The violation and the numbered steps of the sequence, ready to print.
std::string sequence_report(const std::vector<std::uint8_t>& bytes);

// Writes the sequence into `folder` under a name made from its bytes; the path, or an
// empty string when it could not be written.
std::string sequence_keep(const std::vector<std::uint8_t>& bytes, const std::string& folder);

}  // namespace station_sequence
