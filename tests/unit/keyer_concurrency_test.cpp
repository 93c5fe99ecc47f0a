// Producers against the running writer: every queued item reaches the keyer exactly
// once, whole, and in each producer's order. Run under ThreadSanitizer too.
#include "fakes/fake_keyer_line.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(KeyerConcurrency, TwoProducersAgainstTheWriterLoseAndDuplicateNothing) {
    fake_keyer.reset();
    ASSERT_EQ(fake_keyer_attach(23), 0);
    fake_keyer.clear_writes();

    // Producer 0 queues the characters 0x40..0x7F, producer 1 the buffered speed command
    // with the arguments 0..63, each cycling, so every item names its producer and its
    // place in that producer's sequence.
    constexpr int per_producer = 2000;
    auto produce = [](int producer) {
        for (int i = 0; i < per_producer; ++i) {
            const std::uint8_t item[2] = {static_cast<std::uint8_t>(producer == 0 ? 0x40 + i % 64 : 0x1C),
                                          static_cast<std::uint8_t>(i % 64)};
            while (keyer_queue_item(item, producer == 0 ? 1 : 2) < 0) std::this_thread::yield();  // full
        }
    };
    std::atomic<bool> producing{true};
    std::thread requester([&] {
        // Requests and status bytes cross the threads at the same time.
        for (std::uint8_t speed = 10; producing; speed = speed == 40 ? 10 : speed + 1) {
            keyer_set_speed(speed);
            keyer_ring_full();
            fake_keyer.feed({0xC0});
            std::this_thread::yield();
        }
        keyer_set_speed(41);
    });
    std::thread first(produce, 0), second(produce, 1);
    first.join();
    second.join();
    producing = false;
    requester.join();

    // Waits for the last speed write itself: the writer records a value as sent just
    // before it writes it, so `sent` may read 41 while that write is still to come.
    ASSERT_TRUE(fake_keyer.wait_until([] {
        int items = 0;
        std::uint8_t speed = 0;
        for (const auto& w : fake_keyer.writes) {
            items += w.size() == 1 || w[0] == 0x1C ? 1 : 0;
            if (w.size() == 2 && w[0] == 0x02) speed = w[1];
        }
        return items == 2 * per_producer && speed == 41;
    }));
    int next[2] = {0, 0};
    std::uint8_t last_speed = 0;
    for (const auto& w : fake_keyer.writes) {
        if (w.size() == 2 && w[0] == 0x02) {
            last_speed = w[1];
            continue;
        }
        const int producer = w.size() == 1 ? 0 : 1;
        ASSERT_TRUE(producer == 0 || (w.size() == 2 && w[0] == 0x1C)) << "a split or foreign write";
        ASSERT_EQ(w.back() & 0x3F, next[producer] % 64) << "producer " << producer << " at " << next[producer];
        ++next[producer];
    }
    EXPECT_EQ(next[0], per_producer);
    EXPECT_EQ(next[1], per_producer);
    EXPECT_EQ(last_speed, 41);
    EXPECT_EQ(keyer_link.ring.count, 0);
    EXPECT_EQ(keyer_detach(), 0);
    fake_keyer.reset();
}

}  // namespace
