// The playout buffer on a simulated clock: an operator's squeezes stamped on one clock,
// carried over a link with a chosen jitter (in TCP's order), played out on another clock.
#include "station/link/playout.h"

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
    int probes_before = 0;  // clock probes' answers measured, every 50 ms, before the first change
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
    for (int i = link.probes_before; i > 0; --i) {
        const std::int64_t at = t - i * 50000;
        const std::int64_t stamp = link.clock_offset_us + at;
        playout_measure(p, stamp, at + link.base_delay_us + (scale_us > 0 ? static_cast<std::int64_t>(extra(random)) : 0));
    }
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
            const bool on_time = playout_arrive(p, sent[next].stamp_us, sent[next].contacts, sent[next].arrive_us) ==
                                 PlayoutArrival::on_time;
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
        // The delay covers the jitter's 99.9th percentile (1.5 times its 99th), and stays
        // below its 99.99th (twice the 99th) plus a few ms.
        EXPECT_GE(p.delay_us, static_cast<std::int64_t>(c.p99_ms * 1500) - 1000);
        EXPECT_LE(p.delay_us, static_cast<std::int64_t>(c.p99_ms * 2000) + 5000);
        EXPECT_GE(p.delay_us, playout_min_delay_us);
    }
}

// What the operator hears of every change, late ones included: at the jitter of a busy
// home or mobile link, 999 intervals in 1000 keep their length to 2 ms, for a delay below
// the jitter's 99.99th percentile plus a few ms. Three links of ten minutes each.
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
            EXPECT_LE(p.delay_us, 60000 + 5000) << "seed " << seed;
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
    // A lost segment held by TCP for its retransmission: the next five changes all arrive
    // together. The first is after its time: played at once, counted. The offset rises to
    // cover it, so the four held up behind it keep their rhythm.
    now = stamp + 4 * 30000 + 100000;
    EXPECT_EQ(playout_arrive(p, stamp, 0, now), PlayoutArrival::late);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(playout_arrive(p, stamp + i * 30000, static_cast<std::uint8_t>(i % 3), now), PlayoutArrival::on_time);
    EXPECT_EQ(p.late, 1u);
    for (int i = 0; i < 5; ++i) {
        std::int64_t due = 0;
        ASSERT_TRUE(playout_next_due(p, &due));
        EXPECT_EQ(due, now + i * 30000);
        EXPECT_FALSE(playout_take(p, due - 1, &contacts));
        ASSERT_TRUE(playout_take(p, due, &contacts));
        EXPECT_EQ(contacts, i % 3);
    }
    EXPECT_FALSE(playout_take(p, now + 1000000, &contacts));
}

TEST(Playout, ChangesLaterThanTheLargestDelayAreDroppedAndCountedAndTheContactsOpen) {
    for (const std::uint8_t held : {std::uint8_t{0}, std::uint8_t{2}}) {
        SCOPED_TRACE(testing::Message() << "contacts before the stall " << int(held));
        Playout p;
        playout_start(p, 0);
        std::int64_t stamp = 0;
        std::uint8_t contacts = 0;
        const auto steady = [&](int changes, std::uint8_t last) {
            for (int i = 0; i < changes; ++i) {
                const std::uint8_t c = i + 1 == changes ? last : static_cast<std::uint8_t>(i % 3);
                ASSERT_EQ(playout_arrive(p, stamp, c, stamp + 5000), PlayoutArrival::on_time);
                std::int64_t due = 0;
                ASSERT_TRUE(playout_next_due(p, &due));
                ASSERT_TRUE(playout_take(p, due, &contacts));
                stamp += 30000;
            }
        };
        steady(100, held);
        const std::uint32_t played = p.played;
        // Six seconds of stall; the twelve changes made in it come together at its end.
        const std::int64_t now = stamp + 6000000;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(playout_arrive(p, stamp + i * 30000, static_cast<std::uint8_t>(2 - i % 3), now),
                      PlayoutArrival::dropped);
        EXPECT_EQ(p.dropped, 12u);
        EXPECT_EQ(p.late, 0u);
        std::int64_t due = 0;
        if (held != 0) {
            ASSERT_TRUE(playout_next_due(p, &due));
            ASSERT_TRUE(playout_take(p, now, &contacts));
            EXPECT_EQ(contacts, 0);
        }
        EXPECT_FALSE(playout_next_due(p, &due));
        EXPECT_EQ(p.played, played + (held != 0 ? 1u : 0u));
        // The stall taught the delay nothing: the next changes play on time.
        stamp = now - 5000;
        steady(10, 0);
        EXPECT_EQ(p.late, 0u);
        EXPECT_LT(p.delay_us, 20000);
    }
}

// A stamp far ahead of its arrival (the sender's clock jumped, or a peer lies) would hold
// its contacts for as long: no change is due later than its arrival plus the largest delay.
TEST(Playout, NoChangeIsDueLaterThanItsArrivalPlusTheLargestDelay) {
    Playout p;
    playout_start(p, 0);
    std::int64_t stamp = 0;
    std::uint8_t contacts = 0;
    for (int i = 0; i < 50; ++i, stamp += 30000) {
        playout_arrive(p, stamp, static_cast<std::uint8_t>(i % 3), stamp + 5000);
        std::int64_t due = 0;
        ASSERT_TRUE(playout_next_due(p, &due));
        ASSERT_TRUE(playout_take(p, due, &contacts));
    }
    const std::int64_t now = stamp + 5000;
    playout_arrive(p, stamp + 3600000000LL, 2, now);  // an hour ahead
    std::int64_t due = 0;
    ASSERT_TRUE(playout_next_due(p, &due));
    EXPECT_LE(due, now + playout_max_delay_us);
    // A fixed delay at its largest obeys the same bound.
    Playout fixed;
    playout_start(fixed, playout_max_delay_us);
    playout_arrive(fixed, 1000, 2, 5000);
    playout_arrive(fixed, 1000 + 3600000000LL, 0, 6000);
    ASSERT_TRUE(playout_take(fixed, 5000 + playout_max_delay_us, &contacts));
    ASSERT_TRUE(playout_next_due(fixed, &due));
    EXPECT_LE(due, 6000 + playout_max_delay_us);
}

// A fresh link, keyed at once: the clock probes' answers of the first half second are all
// the playout has seen of the link when the first change comes, and the 171 changes of a
// row must keep their rhythm from the first on. The young link's delay starts high and
// comes down; a 99.5th percentile of so few samples would read the tail low and let a
// change in a hundred or so come late. Twenty fresh links at each speed.
TEST(Playout, KeepsTheRhythmFromTheFirstChangeOfAFreshLink) {
    for (const int wpm : {20, 30, 40}) {
        SCOPED_TRACE(testing::Message() << "30 ms p99 jitter at " << wpm << " WPM");
        std::size_t intervals = 0, broken = 0;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            Playout p;
            playout_start(p, 0);
            LinkModel link;
            link.p99_jitter_ms = 30;
            link.probes_before = 8;
            const double row_s = 1.0 + 171.0 * 1.2 / wpm * 1.3;  // a word space every 16 changes
            std::vector<Played> played = run(p, link, wpm, row_s, seed);
            if (played.size() > 171) played.resize(171);
            for (std::size_t i = 1; i < played.size(); ++i) {
                ++intervals;
                const std::int64_t error = std::llabs((played[i].played_us - played[i - 1].played_us) -
                                                      (played[i].made_us - played[i - 1].made_us));
                if (error > 2000) ++broken;
            }
        }
        ASSERT_GT(intervals, 3000u);
        EXPECT_LE(broken * 1000, intervals) << broken << " of " << intervals << " intervals broken";
    }
}

// A fresh link keyed at once starts high; while the operator keys the offset comes down
// slowly, and after a pause of a second it takes its target at once.
TEST(Playout, AfterAPauseTheOffsetTakesItsTargetAtOnce) {
    Playout p;
    playout_start(p, 0);
    std::int64_t stamp = 0;
    std::uint8_t contacts = 0;
    const auto key = [&](int changes) {
        for (int i = 0; i < changes; ++i, stamp += 30000) {
            playout_arrive(p, stamp, static_cast<std::uint8_t>(i % 3), stamp + 5000);
            std::int64_t due = 0;
            ASSERT_TRUE(playout_next_due(p, &due));
            ASSERT_TRUE(playout_take(p, due, &contacts));
        }
    };
    key(1);
    EXPECT_EQ(p.offset_us, 5000 + playout_start_delay_us);  // nothing seen of the link yet
    key(99);
    // Three seconds of keying: down by about three milliseconds, far above its target.
    EXPECT_GT(p.offset_us, 5000 + playout_start_delay_us - 4000);
    EXPECT_LT(p.delay_us, 10000);
    stamp += 1500000;  // the operator pauses
    key(1);
    EXPECT_EQ(p.offset_us, 5000 + p.delay_us);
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
