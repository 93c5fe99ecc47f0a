// The playout buffer on a simulated clock: an operator's squeezes stamped on one clock,
// carried over a link with a chosen jitter (in TCP's order), played out on another clock.
#include "station/playout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Played {
    std::int64_t made_us;    // on the operator's clock
    std::int64_t played_us;  // on this station's clock
    std::uint8_t contacts;
    bool on_time;
};

struct LinkModel {
    double p99_jitter_ms = 0;   // exponential extra delay with this 99th percentile
    double drift = 0;           // the operator's clock runs this much faster (s per s)
    std::int64_t clock_offset_us = 123456789;  // the operator's clock minus ours, at the start
    std::int64_t base_delay_us = 4000;
};

// Squeezes at `wpm` for `seconds`: left, right, none... one dot each, with a word space
// every 16 changes. Returns what played and when; `p` keeps its figures.
std::vector<Played> run(Playout& p, const LinkModel& link, int wpm, double seconds, unsigned seed = 7) {
    std::mt19937_64 random(seed);
    const double scale_us = link.p99_jitter_ms * 1000.0 / std::log(100.0);
    std::exponential_distribution<double> extra(scale_us > 0 ? 1.0 / scale_us : 1.0);
    const std::int64_t dot_us = 1200000 / wpm;
    struct Sent {
        std::int64_t made_local_us, stamp_us, arrive_us;
        std::uint8_t contacts;
    };
    std::vector<Sent> sent;
    std::int64_t arrive_last = 0;
    std::int64_t t = 1000000;
    const std::uint8_t cycle[] = {2, 1, 0};
    for (int i = 0; t < static_cast<std::int64_t>(seconds * 1e6); ++i) {
        const std::int64_t stamp = link.clock_offset_us + t + static_cast<std::int64_t>(link.drift * static_cast<double>(t));
        std::int64_t arrive = t + link.base_delay_us + (scale_us > 0 ? static_cast<std::int64_t>(extra(random)) : 0);
        arrive = std::max(arrive, arrive_last);  // TCP keeps the order
        arrive_last = arrive;
        sent.push_back({t, stamp, arrive, cycle[i % 3]});
        t += (i % 16 == 15) ? 7 * dot_us : dot_us;
    }
    std::vector<Played> out;
    std::size_t next = 0;
    std::vector<std::pair<std::int64_t, bool>> made_of_waiting;
    // Events in time order: arrivals and the buffer's due times.
    for (;;) {
        std::int64_t due = 0;
        const bool waiting = playout_next_due(p, &due);
        if (next == sent.size() && !waiting) break;
        if (next < sent.size() && (!waiting || sent[next].arrive_us <= due)) {
            const bool on_time = playout_arrive(p, sent[next].stamp_us, sent[next].contacts, sent[next].arrive_us);
            made_of_waiting.emplace_back(sent[next].made_local_us, on_time);
            ++next;
            continue;
        }
        std::uint8_t contacts = 0;
        EXPECT_TRUE(playout_take(p, due, &contacts));
        out.push_back({made_of_waiting.front().first, due, contacts, made_of_waiting.front().second});
        made_of_waiting.erase(made_of_waiting.begin());
    }
    return out;
}

// The interval errors of consecutive changes that both came in time, after the first
// `skip_s` seconds (the buffer learns the link meanwhile), in microseconds, with the
// operator's intervals measured on our clock.
std::vector<std::int64_t> interval_errors(const std::vector<Played>& played, double skip_s) {
    std::vector<std::int64_t> errors;
    for (std::size_t i = 1; i < played.size(); ++i) {
        if (played[i - 1].made_us < static_cast<std::int64_t>(skip_s * 1e6)) continue;
        if (!played[i - 1].on_time || !played[i].on_time) continue;
        errors.push_back(std::llabs((played[i].played_us - played[i - 1].played_us) -
                                    (played[i].made_us - played[i - 1].made_us)));
    }
    return errors;
}

std::int64_t quantile(std::vector<std::int64_t> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

TEST(Playout, KeepsTheOperatorsIntervalsWithinAMillisecondAtJitterItCovers) {
    const struct {
        double p99_ms;
        int wpm;
    } cases[] = {{0, 40}, {10, 40}, {30, 20}, {30, 30}, {30, 40}, {80, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p99_ms << " ms p99 jitter at " << c.wpm << " WPM");
        Playout p;
        playout_start(p, 0);
        LinkModel link;
        link.p99_jitter_ms = c.p99_ms;
        const std::vector<Played> played = run(p, link, c.wpm, 120);
        const std::vector<std::int64_t> errors = interval_errors(played, 15);
        ASSERT_GT(errors.size(), 1000u);
        // Every change played, in the order made.
        ASSERT_GT(played.size(), errors.size());
        for (std::size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i].contacts, (i % 3 == 0) ? 2 : (i % 3 == 1) ? 1 : 0);
        // Jitter above the 99.5th percentile is what the buffer does not cover: a change
        // behind it is late (about one in a hundred, most while it learns the link).
        // Every change that came in time keeps the rhythm to a millisecond.
        EXPECT_LE(quantile(errors, 1.0), 1000);
        EXPECT_LE(p.late, played.size() / 100 + 30);
        // The delay is about the jitter's 99.5th percentile, never far above it.
        EXPECT_LE(p.delay_us, p.jitter_p995_us + 15000);
        EXPECT_GE(p.delay_us, playout_min_delay_us);
    }
}

// What the operator hears of every change, late ones included: at the jitter of a busy
// home or mobile link, 999 intervals in 1000 keep their length to 2 ms, for a delay no
// more than 15 ms above the jitter's 99.5th percentile. Three links of ten minutes each.
TEST(Playout, KeepsNineHundredNinetyNineIntervalsInAThousandWithinTwoMilliseconds) {
    for (const int wpm : {20, 30, 40}) {
        SCOPED_TRACE(testing::Message() << "30 ms p99 jitter at " << wpm << " WPM");
        std::vector<std::int64_t> errors;
        for (const unsigned seed : {7u, 8u, 9u}) {
            Playout p;
            playout_start(p, 0);
            LinkModel link;
            link.p99_jitter_ms = 30;
            const std::vector<Played> played = run(p, link, wpm, 600, seed);
            for (std::size_t i = 1; i < played.size(); ++i) {
                if (played[i - 1].made_us < 15000000) continue;  // while it learns the link
                errors.push_back(std::llabs((played[i].played_us - played[i - 1].played_us) -
                                            (played[i].made_us - played[i - 1].made_us)));
            }
            EXPECT_LE(p.delay_us, p.jitter_p995_us + 15000) << "seed " << seed;
        }
        ASSERT_GT(errors.size(), 20000u);
        EXPECT_LE(quantile(errors, 0.999), 2000);
    }
}

TEST(Playout, CorrectsAHundredPpmOfDriftOverAnHour) {
    for (const double drift : {100e-6, -100e-6}) {
        SCOPED_TRACE(drift);
        Playout p;
        playout_start(p, 0);
        LinkModel link;
        link.p99_jitter_ms = 10;
        link.drift = drift;
        const std::vector<Played> played = run(p, link, 30, 3600);
        const std::vector<std::int64_t> errors = interval_errors(played, 15);
        EXPECT_LE(quantile(errors, 1.0), 1000);
        // The one-way delay shrinks as fast as the operator's clock gains on ours.
        EXPECT_NEAR(p.drift, -drift, 30e-6);
        // An uncorrected drift would have moved the playout by 360 ms in the hour; the
        // delay here stays near the jitter, and changes stay on time.
        EXPECT_LE(p.delay_us, p.jitter_p995_us + 15000);
        EXPECT_LE(p.late, played.size() / 100);
        // Over the last minute, played minus made stays within the link's delay range.
        const Played& last = played.back();
        EXPECT_LT(last.played_us - last.made_us, link.base_delay_us + 40000);
        EXPECT_GE(last.played_us - last.made_us, link.base_delay_us);
    }
}

TEST(Playout, LateChangesPlayAtOnceInTheirOrderAndAreCounted) {
    Playout p;
    playout_start(p, 0);
    // A steady link: a change every 30 ms, 5 ms on the way.
    std::int64_t stamp = 0, now = 1000000;
    std::uint8_t contacts = 0;
    for (int i = 0; i < 100; ++i) {
        playout_arrive(p, stamp, static_cast<std::uint8_t>(i % 3), stamp + 5000);
        std::int64_t due = 0;
        ASSERT_TRUE(playout_next_due(p, &due));
        ASSERT_TRUE(playout_take(p, due, &contacts));
        stamp += 30000;
    }
    ASSERT_EQ(p.late, 0u);
    // A stall of half a second: the next five changes all arrive together, long after
    // their times.
    now = stamp + 4 * 30000 + 500000;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(playout_arrive(p, stamp + i * 30000, static_cast<std::uint8_t>(i), now));
    EXPECT_EQ(p.late, 5u);
    for (int i = 0; i < 5; ++i) {
        std::int64_t due = 0;
        ASSERT_TRUE(playout_next_due(p, &due));
        EXPECT_EQ(due, now);  // at once
        ASSERT_TRUE(playout_take(p, now, &contacts));
        EXPECT_EQ(contacts, i);
    }
    EXPECT_FALSE(playout_take(p, now, &contacts));
}

TEST(Playout, NeverReordersAndHoldsEachChangeUntilItsTime) {
    Playout p;
    playout_start(p, 20000);  // a fixed delay, as an operator may set
    playout_arrive(p, 1000, 2, 5000);
    // A stamp that goes backwards (the sender's clock stepped): still after the first.
    playout_arrive(p, 500, 1, 5100);
    std::int64_t first = 0;
    ASSERT_TRUE(playout_next_due(p, &first));
    std::uint8_t contacts = 0;
    EXPECT_FALSE(playout_take(p, first - 1, &contacts));
    ASSERT_TRUE(playout_take(p, first, &contacts));
    EXPECT_EQ(contacts, 2);
    std::int64_t second = 0;
    ASSERT_TRUE(playout_next_due(p, &second));
    EXPECT_GE(second, first);
    ASSERT_TRUE(playout_take(p, second, &contacts));
    EXPECT_EQ(contacts, 1);
    EXPECT_EQ(p.delay_us, 20000);
    // A fixed delay: the first change plays its delay after the fastest way seen.
    EXPECT_EQ(first, 1000 + (5000 - 1000) + 20000);
}

TEST(Playout, DropEmptiesTheQueue) {
    Playout p;
    playout_start(p, 0);
    for (int i = 0; i < 3; ++i) playout_arrive(p, i * 1000, 1, i * 1000 + 500);
    playout_drop(p);
    std::int64_t due = 0;
    EXPECT_FALSE(playout_next_due(p, &due));
    // What comes after plays after what was dropped would have.
    playout_arrive(p, 10000, 2, 10500);
    EXPECT_TRUE(playout_next_due(p, &due));
}

}  // namespace
