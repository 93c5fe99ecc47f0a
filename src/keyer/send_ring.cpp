// The SendRing: 64 slots, empty when both indexes meet, so at most 63 unsent bytes,
// and behind it the backlog of what a peer sent while the ring had no room.
//
// Both hold whole items only (keyer_items.h): an item goes in whole or not at all, the
// writer takes one whole item per drain step and a take-back removes one whole item, so
// a buffered command never loses its argument and never takes a stranger's byte as one.
//
// Appends come from the window and message sender threads, take-outs, take-backs and
// emptying from the writer; the small lock makes each of them one indivisible step.
#include "keyer/keyer.h"
#include "keyer/keyer_items.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"

namespace {

constexpr unsigned ring_room_most = send_ring_size - 1;

std::uint8_t slot_after(std::uint8_t index, unsigned steps = 1) {
    return static_cast<std::uint8_t>((index + steps) % send_ring_size);
}

bool is_item(const std::uint8_t* bytes, int n) {
    return n >= 1 && n <= keyer_item_max && keyer_item_length(bytes[0]) == n;
}

// Under the lock.
bool ring_has_room(const SendRing& ring, int n) { return ring.count + static_cast<unsigned>(n) <= ring_room_most; }

void ring_put(SendRing& ring, const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        ring.data[ring.write_index] = bytes[i];
        ring.write_index = slot_after(ring.write_index);
    }
    ring.count = static_cast<std::uint8_t>(ring.count + n);
    if (ring.count > send_ring_full_above) ring.full = 1;
}

std::uint8_t backlog_at(const SendBacklog& backlog, std::size_t offset) {
    return backlog.data[(backlog.head + offset) % send_backlog_size];
}

void backlog_put(SendBacklog& backlog, const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        backlog.data[(backlog.head + backlog.count + static_cast<std::size_t>(i)) % send_backlog_size] = bytes[i];
    backlog.count += static_cast<std::size_t>(n);
}

// Items of the backlog move up, oldest first, while the ring has room for them.
void backlog_feed_ring(SendBacklog& backlog, SendRing& ring) {
    while (backlog.count > 0) {
        std::uint8_t item[keyer_item_max];
        int n = keyer_item_length(backlog_at(backlog, 0));
        if (n == 0) n = 1;
        for (int i = 0; i < n; ++i) item[i] = backlog_at(backlog, static_cast<std::size_t>(i));
        if (!ring_has_room(ring, n)) return;
        ring_put(ring, item, n);
        backlog.head = (backlog.head + static_cast<std::size_t>(n)) % send_backlog_size;
        backlog.count -= static_cast<std::size_t>(n);
    }
    backlog.head = 0;
}

// Where the newest whole item starts among `count` queued bytes, walking the items from
// the oldest (`byte_at(offset)` reads the queue from its oldest byte).
template <class ByteAt>
std::size_t newest_item_at(std::size_t count, ByteAt byte_at) {
    std::size_t offset = 0, newest = 0;
    while (offset < count) {
        newest = offset;
        const int n = keyer_item_length(byte_at(offset));
        offset += n == 0 ? 1u : static_cast<std::size_t>(n);
    }
    return newest;
}

// Whether the item at `offset` (the newest, ending at `count`) lets go of PTT: a backspace
// that took it back would leave the transmitter keyed.
template <class ByteAt>
bool ptt_off_at(std::size_t offset, std::size_t count, ByteAt byte_at) {
    if (count - offset != 2) return false;
    const std::uint8_t item[2] = {byte_at(offset), byte_at(offset + 1)};
    return keyer_item_is_ptt_off(item, 2);
}

int queue(const std::uint8_t* bytes, int n, bool may_wait) {
    if (keyer_link.attached == 0) return keyer_not_attached;
    if (!is_item(bytes, n)) return keyer_not_an_item;
    SendRing& ring = keyer_link.ring;
    SendBacklog& backlog = keyer_link.backlog;
    {
        SpinLock guard(ring.lock);
        // Behind what already waits, never past it: the peer's text keeps its order.
        if (backlog.count == 0 && ring_has_room(ring, n)) {
            ring_put(ring, bytes, n);
        } else if (!may_wait) {
            return keyer_queue_full;  // an unsent byte is never overwritten
        } else if (backlog.count + static_cast<std::size_t>(n) <= send_backlog_size) {
            backlog_put(backlog, bytes, n);
        } else {
            return keyer_backlog_full;
        }
    }
    keyer_nudge_writer();
    return 0;
}

}  // namespace

int keyer_queue_item(const std::uint8_t* bytes, int n) { return queue(bytes, n, false); }

int keyer_queue_char(std::uint8_t byte) { return queue(&byte, 1, false); }

int keyer_queue_waiting(const std::uint8_t* bytes, int n) { return queue(bytes, n, true); }

int keyer_ring_full() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    return keyer_link.ring.full;
}

std::size_t keyer_queued_bytes() {
    SendRing& ring = keyer_link.ring;
    SpinLock guard(ring.lock);
    return ring.count + keyer_link.backlog.count;
}

void send_ring_empty() {
    SendRing& ring = keyer_link.ring;
    SpinLock guard(ring.lock);
    ring.write_index = 0;
    ring.read_index = 0;
    ring.count = 0;
    ring.full = 0;
    keyer_link.backlog.head = 0;
    keyer_link.backlog.count = 0;
}

int send_ring_take(std::uint8_t* bytes) {
    SendRing& ring = keyer_link.ring;
    SpinLock guard(ring.lock);
    if (ring.read_index == ring.write_index) return 0;
    // Only whole items enter, so the oldest byte always starts one.
    int n = keyer_item_length(ring.data[ring.read_index]);
    if (n == 0 || static_cast<unsigned>(n) > ring.count) n = 1;
    for (int i = 0; i < n; ++i) {
        bytes[i] = ring.data[ring.read_index];
        ring.read_index = slot_after(ring.read_index);
    }
    ring.count = static_cast<std::uint8_t>(ring.count - n);
    if (ring.count <= send_ring_free_at) ring.full = 0;
    backlog_feed_ring(keyer_link.backlog, ring);
    return n;
}

bool send_ring_take_back() {
    SendRing& ring = keyer_link.ring;
    SendBacklog& backlog = keyer_link.backlog;
    SpinLock guard(ring.lock);
    // The newest item waits in the backlog while there is one.
    if (backlog.count > 0) {
        const auto byte_at = [&](std::size_t at) { return backlog_at(backlog, at); };
        const std::size_t newest = newest_item_at(backlog.count, byte_at);
        if (!ptt_off_at(newest, backlog.count, byte_at)) backlog.count = newest;
        return true;
    }
    if (ring.read_index == ring.write_index) return false;
    const auto byte_at = [&](std::size_t at) { return ring.data[slot_after(ring.read_index, at)]; };
    const std::size_t newest = newest_item_at(ring.count, byte_at);
    if (ptt_off_at(newest, ring.count, byte_at)) return true;
    ring.write_index = slot_after(ring.read_index, static_cast<unsigned>(newest));
    ring.count = static_cast<std::uint8_t>(newest);
    return true;
}
