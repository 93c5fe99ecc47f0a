/*
 * Plays a byte sequence at the station rig and reports whether an invariant broke. The stepped and
 * the threaded entry share one run function; shrinking and reporting replay the bytes through the
 * stepped one, starting from a fresh rig each time. The rig is a single global, so runs must not
 * overlap. Parsed events point into the input bytes, which must outlive the run.
 */
#include "sequence/sequence_run.h"

#include "sequence/sequence_events.h"
#include "sequence/station_rig.h"

#include <cstdio>

namespace station_sequence {

namespace {

// One run of the rig over a parsed sequence, stepped or threaded, judged at its end.
Outcome run(const Sequence& sequence, bool threaded) {
    rig_start(sequence.shape, threaded);
    Outcome outcome;
    for (const Event& event : sequence.events) {
        rig_apply(event);
        ++outcome.events;
        if (rig_violation()) break;
    }
    // In a threaded run this closes the station and makes the final judgement, so the violation is
    // read after it, and before rig_stop, which resets the watch.
    rig_finish();
    outcome.violated = rig_violation(&outcome.invariant, &outcome.detail);
    rig_stop();
    return outcome;
}

}  // namespace

Outcome sequence_run(const std::uint8_t* data, std::size_t size, std::vector<std::string>* log) {
    const Sequence sequence = sequence_parse(data, size);
    rig.log = log;
    if (log != nullptr) log->push_back(shape_text(sequence.shape));
    const Outcome outcome = run(sequence, false);
    // The rig outlives this call and the caller's log may not; a later threaded run sets no log of
    // its own.
    rig.log = nullptr;
    return outcome;
}

Outcome sequence_run_threaded(const std::vector<std::uint8_t>& bytes) {
    return run(sequence_parse(bytes.data(), bytes.size()), true);
}

namespace {

// Copies the shape and the kept events' spans, opcode bytes included. The input must hold at least
// the shape, and the indices must ascend to keep the original order.
std::vector<std::uint8_t> with_events(const std::vector<std::uint8_t>& bytes, const Sequence& sequence,
                                      const std::vector<std::size_t>& kept) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(shape_size));
    for (const std::size_t i : kept) {
        const auto [start, length] = sequence.spans[i];
        out.insert(out.end(), bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + length));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> sequence_shortest(const std::vector<std::uint8_t>& input, const std::string& invariant) {
    if (input.size() < shape_size) return input;
    const Sequence sequence = sequence_parse(input.data(), input.size());
    // The name must match too, or shrinking could drift to a sequence that breaks a different
    // invariant.
    const auto still_breaks = [&](const std::vector<std::size_t>& kept) {
        const Outcome outcome = sequence_run(with_events(input, sequence, kept));
        return outcome.violated && outcome.invariant == invariant;
    };
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < sequence.events.size(); ++i) kept.push_back(i);
    // Events after the one that broke the rule never ran.
    if (const Outcome first = sequence_run(input); first.violated && first.events < kept.size()) kept.resize(first.events);

    // Drop runs of events, halving the run length whenever no run can go.
    for (std::size_t run = kept.size() / 2; run >= 1; run /= 2) {
        for (std::size_t at = 0; at < kept.size();) {
            std::vector<std::size_t> fewer(kept.begin(), kept.begin() + static_cast<long>(at));
            // The last run may be shorter: with 5 kept, a run of 2 at 4 ends at 5.
            const std::size_t end = at + run < kept.size() ? at + run : kept.size();
            fewer.insert(fewer.end(), kept.begin() + static_cast<long>(end), kept.end());
            if (still_breaks(fewer))
                kept = fewer;
            else
                at += run;
        }
    }
    return with_events(input, sequence, kept);
}

std::string sequence_report(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> log;
    const Outcome outcome = sequence_run(bytes, &log);
    std::string text;
    if (outcome.violated)
        text += "invariant " + outcome.invariant + " broken: " + outcome.detail + "\n";
    else
        text += "no violation\n";
    text += "sequence (" + std::to_string(outcome.events) + " events):\n";
    int step = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The first entry is the shape and gets no number; entries that start with a space are
        // serial traffic, indented under the step that caused it.
        if (i == 0)
            text += "  " + log[i] + "\n";
        else if (!log[i].empty() && log[i][0] == ' ')
            text += "      " + log[i] + "\n";
        else
            text += "  " + std::to_string(++step) + ". " + log[i] + "\n";
    }
    return text;
}

// The same bytes give the same name, so a repeated failure overwrites its file. The folder must
// already exist.
std::string sequence_keep(const std::vector<std::uint8_t>& bytes, const std::string& folder) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "/violation-%016llx", static_cast<unsigned long long>(hash));
    const std::string path = folder + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the test, so the file is closed even after a short write, and an
    // error that shows up only when buffered bytes are flushed also gives an empty path.
    return std::fclose(file) == 0 && written ? path : "";
}

}  // namespace station_sequence
