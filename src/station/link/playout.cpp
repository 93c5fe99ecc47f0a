#include "station/link/playout.h"

#include <algorithm>
#include <cmath>

namespace {

// The lowest one-way delay expected now: each recent bucket's minimum carried forward by
// the drift to `now_us`.
std::int64_t floor_at(const Playout& p, std::int64_t now_us) {
    bool any = false;
    double lowest = 0.0;
    for (std::size_t i = 0; i < playout_floor_buckets; ++i) {
        const PlayoutBucket& b = p.buckets[(p.bucket_at + playout_buckets - i) % playout_buckets];
        if (!b.used) continue;
        const double carried =
            static_cast<double>(b.min_delay_us) + p.drift * static_cast<double>(now_us - b.start_us);
        if (!any || carried < lowest) lowest = carried;
        any = true;
    }
    return static_cast<std::int64_t>(std::llround(lowest));
}

// The drift: the slope of the buckets' minima over the last minute (least squares).
void estimate_drift(Playout& p) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    const std::int64_t origin = p.buckets[p.bucket_at].start_us;
    for (const PlayoutBucket& b : p.buckets) {
        if (!b.used) continue;
        const double x = static_cast<double>(b.start_us - origin) / 1e6;
        const double y = static_cast<double>(b.min_delay_us);
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    if (n < 5) return;
    const double spread = n * sxx - sx * sx;
    if (spread <= 0) return;
    const double slope_us_per_s = (n * sxy - sx * sy) / spread;
    // Crystal clocks differ by tens of ppm; a slope beyond 500 ppm is the jitter talking.
    p.drift = std::clamp(slope_us_per_s / 1e6, -500e-6, 500e-6);
}

void note_delay(Playout& p, std::int64_t one_way_us, std::int64_t now_us) {
    PlayoutBucket* b = &p.buckets[p.bucket_at];
    if (!b->used || now_us - b->start_us >= playout_bucket_us) {
        if (b->used) {
            p.bucket_at = (p.bucket_at + 1) % playout_buckets;
            b = &p.buckets[p.bucket_at];
        }
        *b = PlayoutBucket{now_us, one_way_us, true};
        estimate_drift(p);
    } else if (one_way_us < b->min_delay_us) {
        b->min_delay_us = one_way_us;
    }
}

std::int64_t percentile(std::int64_t* sorted, std::size_t n, double fraction) {
    const std::size_t at = std::min(n - 1, static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(n)) - 1));
    return sorted[at];
}

// The tail the mean implies: the p99.97 an exponential jitter of the measured mean would
// have (ln 3000, 8 times the mean), widened by 5/sqrt(n) of itself for the n samples the
// link has shown: the mean of a few reads low often enough (one fresh link in ten has a
// mean of six samples below 0.4 of the link's), and a delay that then rises while the
// operator keys comes late. A row of a few hundred changes then comes through without one
// late; the 99.5th percentile of a young link's samples reads the tail low (as low as 31
// ms after 136 samples at 30 ms p99 jitter, whose p99.9 is 45 ms), and a change in a
// hundred or so would come late. At 30 ms p99 jitter (a mean of 6.5 ms) about 144 ms
// after 8 samples, 78 ms after 100, 58 ms after 2000.
std::int64_t tail_bound(const std::int64_t* samples, std::size_t n, std::size_t shown) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]);
    const double mean = sum / static_cast<double>(n);
    return static_cast<std::int64_t>(mean * 8.0 * (1.0 + 5.0 / std::sqrt(static_cast<double>(shown))));
}

void work_out_delay(Playout& p) {
    const std::size_t n = std::min(p.jitter_count, playout_samples);
    if (n == 0) return;
    std::int64_t sorted[playout_samples];
    std::copy(p.jitter_us, p.jitter_us + n, sorted);
    std::sort(sorted, sorted + n);
    p.jitter_p50_us = percentile(sorted, n, 0.50);
    p.jitter_p99_us = percentile(sorted, n, 0.99);
    p.jitter_p995_us = percentile(sorted, n, 0.995);
    if (p.fixed_delay_us != 0) {
        p.delay_us = p.fixed_delay_us;
        return;
    }
    // The margin covers the tail beyond the 99.5th percentile, which 256 samples cannot
    // measure: on an exponential tail the 99.9th percentile lies about a third of the
    // spread (p99.5 - p50) further out, and the samples' own 99.5th percentile reads low.
    // 60 % of the spread keeps 999 intervals in 1000 to 2 ms at 30 ms p99 jitter.
    const std::int64_t tail = (p.jitter_p995_us - p.jitter_p50_us) * playout_tail_percent / 100;
    std::int64_t delay = p.jitter_p995_us + std::clamp(tail, playout_margin_us, playout_max_margin_us);
    if (p.jitter_count < playout_young_samples)
        delay = std::max(delay, playout_start_delay_us);
    else
        delay = std::max(delay, tail_bound(sorted, n, p.jitter_count) + playout_margin_us);
    p.delay_us = std::clamp(delay, playout_min_delay_us, playout_max_delay_us);
}

// One measure of the link: the one-way delay noted, its height above the floor kept for
// the percentiles. Returns the floor.
std::int64_t measure(Playout& p, std::int64_t one_way, std::int64_t now_us) {
    note_delay(p, one_way, now_us);
    const std::int64_t floor = floor_at(p, now_us);
    // A stall is no jitter: what it held up would lift the delay for the next 256 changes.
    // Its delay still goes into the floor's minima, so a clock that jumped back is learned
    // within the floor's ten seconds.
    if (one_way - floor > playout_max_delay_us) return floor;
    p.jitter_us[p.jitter_count % playout_samples] = one_way - floor;
    ++p.jitter_count;
    // The percentiles are worked out every few samples, and at once while warming up.
    if (++p.since_worked_out >= 16 || p.jitter_count <= playout_warm_up) {
        p.since_worked_out = 0;
        work_out_delay(p);
    }
    return floor;
}

// Move the offset in use towards its target: at once across a pause, else slowly.
void steer_offset(Playout& p, std::int64_t target_us, std::int64_t now_us) {
    const bool paused = p.queue_count == 0 && now_us - p.last_arrival_us >= playout_pause_us;
    if (!p.offset_set || paused) {
        p.offset_us = target_us;
        p.offset_set = true;
        p.offset_moved_us = now_us;
        return;
    }
    const std::int64_t elapsed = now_us - p.offset_moved_us;
    const std::int64_t up = elapsed * playout_rise_us_per_s / 1000000;
    const std::int64_t down = elapsed * playout_slew_us_per_s / 1000000;
    if (up <= 0) return;
    p.offset_us += std::clamp(target_us - p.offset_us, -down, up);
    p.offset_moved_us = now_us;
}

}  // namespace

void playout_start(Playout& p, std::int64_t fixed_delay_us) {
    p = Playout{};
    p.fixed_delay_us = fixed_delay_us;
    p.delay_us = fixed_delay_us != 0 ? fixed_delay_us : playout_start_delay_us;
}

namespace {

void enqueue(Playout& p, std::int64_t due, std::uint8_t contacts) {
    due = std::max(due, p.last_due_us);  // never before a change that came earlier
    p.last_due_us = due;
    if (p.queue_count == playout_queue_size) {
        // Full (a keyer that has stopped taking them): the newest change replaces the last
        // one waiting, so the contacts still end as the operator left them.
        --p.queue_count;
    }
    p.queue[(p.queue_head + p.queue_count) % playout_queue_size] = PlayoutChange{due, contacts};
    ++p.queue_count;
    p.last_contacts = contacts;
}

}  // namespace

void playout_measure(Playout& p, std::int64_t stamp_us, std::int64_t now_us) {
    measure(p, now_us - stamp_us, now_us);
}

PlayoutArrival playout_arrive(Playout& p, std::int64_t stamp_us, std::uint8_t contacts, std::int64_t now_us) {
    const std::int64_t one_way = now_us - stamp_us;  // the delay, the clocks' difference included
    const std::int64_t floor = measure(p, one_way, now_us);
    if (one_way - floor > playout_max_delay_us) {
        // Held up longer than any delay covers: the operator made it long ago, and played
        // now it would run into those held with it. Not played; contacts it leaves closed
        // are opened (a release keys nothing).
        ++p.dropped;
        if (p.last_contacts != 0) enqueue(p, now_us, 0);
        p.last_arrival_us = now_us;
        return PlayoutArrival::dropped;
    }
    // Across a pause (measured to the last change before this one) the offset takes its
    // target at once.
    steer_offset(p, floor + p.delay_us, now_us);
    p.last_arrival_us = now_us;

    std::int64_t due = stamp_us + p.offset_us;
    PlayoutArrival arrival = PlayoutArrival::on_time;
    if (due < now_us) {
        due = now_us;
        arrival = PlayoutArrival::late;
        ++p.late;
        work_out_delay(p);  // the delay looks again at once
        // This change's rhythm is broken already; the offset rises to cover it, so those
        // behind it (held up with it, in TCP's order) keep theirs. Within the delay's
        // bounds: a stall longer than those is no jitter to cover, and a fixed delay is
        // the operator's to set.
        if (p.fixed_delay_us == 0) {
            p.offset_us = std::max(p.offset_us, std::min(one_way, floor + playout_max_delay_us));
            p.offset_moved_us = now_us;
        }
    }
    // Whatever the stamp says, no change waits longer than the largest delay.
    enqueue(p, std::min(due, now_us + playout_max_delay_us), contacts);
    return arrival;
}

bool playout_next_due(const Playout& p, std::int64_t* due_us) {
    if (p.queue_count == 0) return false;
    *due_us = p.queue[p.queue_head].due_us;
    return true;
}

bool playout_take(Playout& p, std::int64_t now_us, std::uint8_t* contacts) {
    if (p.queue_count == 0 || p.queue[p.queue_head].due_us > now_us) return false;
    *contacts = p.queue[p.queue_head].contacts;
    p.queue_head = (p.queue_head + 1) % playout_queue_size;
    --p.queue_count;
    ++p.played;
    return true;
}

void playout_drop(Playout& p) {
    p.queue_count = 0;
    p.queue_head = 0;
}
