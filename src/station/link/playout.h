// The playout buffer of timed paddle contacts: each contact change comes stamped with the
// sending station's clock at the moment its operator made it, and is played out to this
// station's keyer at stamp + offset, so the operator's rhythm survives the network's jitter.
//
// The offset is the smallest one-way delay seen lately (the two clocks' difference
// included, corrected for their drift) plus a playout delay: adaptive (about the 99.5th
// percentile of the jitter measured, plus a margin for the tail beyond it, within bounds)
// or fixed by the operator, and never below the tail an exponential jitter of the
// measured mean would have (widened while the samples are few). The link is measured from
// the moment it stands: the clock probes' answers carry the sender's clock too, so a
// fresh link has shown some of its jitter before the operator's first change. While it
// has shown little, the delay stays high and comes down as the samples grow. The offset in use moves towards its
// target slowly while the operator keys (so no interval is stretched or squeezed by more
// than a fraction of a millisecond) and at once across a pause. Changes never pass each
// other; one that arrives after its time is played at once and counted as late, and the
// offset then rises at once to cover it (its rhythm is broken already; those held up
// behind it keep theirs). One that arrives later than the largest delay could cover (a
// stall, not jitter) is dropped and counted: a burst of stale changes played back to back
// is garbled Morse. And no change is due later than its arrival plus that largest delay,
// whatever its stamp says (a clock jump, a peer that lies).
//
// A plain record and free functions on explicit times (microseconds of this station's
// monotonic clock), so the tests run it on a simulated clock. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// The margin above the 99.5th percentile: playout_tail_percent of the jitter's spread,
// within these bounds.
inline constexpr std::int64_t playout_margin_us = 2000;
inline constexpr std::int64_t playout_max_margin_us = 15000;
inline constexpr std::int64_t playout_tail_percent = 60;
inline constexpr std::int64_t playout_min_delay_us = 1000;
inline constexpr std::int64_t playout_max_delay_us = 250000;
// Before the link has shown this many samples, the delay is playout_start_delay_us; after,
// at least the tail its mean implies (see tail_bound), which comes down as samples grow.
inline constexpr std::size_t playout_young_samples = 4;
inline constexpr std::int64_t playout_start_delay_us = 100000;
// The percentiles are worked out at once for every sample while the link is this young.
inline constexpr std::size_t playout_warm_up = 40;
// How fast the offset in use follows its target while the operator keys: 1 ms a second,
// ten times the drift of two ordinary crystal clocks.
inline constexpr std::int64_t playout_slew_us_per_s = 1000;
// It rises twice as fast when the jitter grows (0.84 ms over a word space at 20 WPM), so fewer
// changes come late meanwhile.
inline constexpr std::int64_t playout_rise_us_per_s = 2000;
// A pause this long with nothing waiting lets the offset jump to its target.
inline constexpr std::int64_t playout_pause_us = 1000000;

// The smallest one-way delay in each second, for the last minute.
inline constexpr std::size_t playout_buckets = 60;
inline constexpr std::int64_t playout_bucket_us = 1000000;
// The floor is the lowest of the last this many buckets, each carried forward by the drift.
inline constexpr std::size_t playout_floor_buckets = 10;
// Jitter samples kept for the percentiles: at 40 WPM, the last eight seconds or so.
inline constexpr std::size_t playout_samples = 256;
inline constexpr std::size_t playout_queue_size = 64;

struct PlayoutChange {
    std::int64_t due_us;
    std::uint8_t contacts;
};

struct PlayoutBucket {
    std::int64_t start_us;  // local time the bucket began
    std::int64_t min_delay_us;
    bool used;
};

struct Playout {
    std::int64_t fixed_delay_us = 0;  // 0: adaptive

    // The estimator.
    PlayoutBucket buckets[playout_buckets] = {};
    std::size_t bucket_at = 0;     // the current bucket
    double drift = 0.0;  // how fast the one-way delay changes (s per s): the clocks' drift
    std::int64_t jitter_us[playout_samples] = {};  // one-way delay above the floor
    std::size_t jitter_count = 0;  // samples taken in all (the ring holds the newest)
    std::size_t since_worked_out = 0;  // changes measured since the percentiles were worked out
    std::int64_t jitter_p50_us = 0, jitter_p99_us = 0, jitter_p995_us = 0;
    std::int64_t delay_us = 0;     // playout delay in use (target)

    // The offset in use: stamp + offset is a change's time here.
    bool offset_set = false;
    std::int64_t offset_us = 0;
    std::int64_t offset_moved_us = 0;  // local time the offset last moved

    // The changes waiting, oldest first, their times never decreasing.
    PlayoutChange queue[playout_queue_size] = {};
    std::size_t queue_head = 0, queue_count = 0;
    std::int64_t last_due_us = 0;
    std::int64_t last_arrival_us = 0;

    std::uint8_t last_contacts = 0;  // of the last change queued

    std::uint32_t late = 0;     // changes that arrived after their time
    std::uint32_t dropped = 0;  // changes that arrived too late to be played at all
    std::uint32_t played = 0;   // changes handed out
};

enum class PlayoutArrival : std::uint8_t {
    on_time,  // queued for its time
    late,     // after its time: queued to play at once
    dropped,  // later than any delay covers: not played (the contacts open if closed)
};

// A fresh buffer for a new link; `fixed_delay_us` 0 for the adaptive delay.
void playout_start(Playout& p, std::int64_t fixed_delay_us);

// A change stamped `stamp_us` (the sender's clock) arrived at `now_us`.
PlayoutArrival playout_arrive(Playout& p, std::int64_t stamp_us, std::uint8_t contacts, std::int64_t now_us);

// A packet stamped `stamp_us` by the sender (a clock probe's answer) arrived at `now_us`:
// a measure of the link, nothing to play.
void playout_measure(Playout& p, std::int64_t stamp_us, std::int64_t now_us);

// When the oldest waiting change is due; false when nothing waits.
bool playout_next_due(const Playout& p, std::int64_t* due_us);

// The oldest waiting change, when it is due at `now_us`; false otherwise.
bool playout_take(Playout& p, std::int64_t now_us, std::uint8_t* contacts);

// Drop every waiting change (the release, a Clear).
void playout_drop(Playout& p);
