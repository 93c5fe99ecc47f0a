// The SendRing: 64 slots, empty when both indexes meet, so at most 63 unsent bytes.
// Appends come from the window and message sender threads, take-outs, take-backs and
// emptying from the writer; the small lock makes each of them one indivisible step.
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"

namespace {

struct RingLock {
    std::atomic_flag& flag;
    explicit RingLock(std::atomic_flag& f) : flag(f) {
        while (flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~RingLock() { flag.clear(std::memory_order_release); }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;
};

std::uint8_t next_slot(std::uint8_t index) { return static_cast<std::uint8_t>((index + 1) % send_ring_size); }

}  // namespace

inline constexpr int ring_refused = -1;

int keyer_queue_char(std::uint8_t byte) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    SendRing& ring = keyer_link.ring;
    {
        RingLock guard(ring.lock);
        // A full ring refuses: an unsent byte is never overwritten.
        if (ring.count == send_ring_size - 1) return ring_refused;
        ring.data[ring.write_index] = byte;
        ring.write_index = next_slot(ring.write_index);
        ring.count = static_cast<std::uint8_t>(ring.count + 1);
        if (ring.count > send_ring_full_above) ring.full = 1;
    }
    keyer_nudge_writer();
    return 0;
}

int keyer_ring_full() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    return keyer_link.ring.full;
}

void send_ring_empty() {
    SendRing& ring = keyer_link.ring;
    RingLock guard(ring.lock);
    ring.write_index = 0;
    ring.read_index = 0;
    ring.count = 0;
    ring.full = 0;
}

bool send_ring_take(std::uint8_t* byte) {
    SendRing& ring = keyer_link.ring;
    RingLock guard(ring.lock);
    if (ring.read_index == ring.write_index) return false;
    *byte = ring.data[ring.read_index];
    ring.read_index = next_slot(ring.read_index);
    ring.count = static_cast<std::uint8_t>(ring.count - 1);
    if (ring.count <= send_ring_free_at) ring.full = 0;
    return true;
}

bool send_ring_take_back() {
    SendRing& ring = keyer_link.ring;
    RingLock guard(ring.lock);
    if (ring.read_index == ring.write_index) return false;
    ring.write_index = static_cast<std::uint8_t>(ring.write_index == 0 ? send_ring_size - 1 : ring.write_index - 1);
    ring.count = static_cast<std::uint8_t>(ring.count - 1);
    return true;
}
