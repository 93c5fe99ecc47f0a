// Arbitrary keyer bytes through the reader's handling, with the writer's request pass
// and drain step in between, on an attached keyer of either kind.
#include "fakes/fake_keyer_line.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    fake_keyer.reset();
    keyer_link.attached = 1;
    keyer_link.extended = data[0] & 1;
    keyer_link.sent[reg_min_wpm] = data[1];
    for (std::size_t i = 2; i < size; ++i) {
        keyer_queue_char(data[i]);
        keyer_take_byte(data[i]);
        if ((data[i] & 0xC0) == 0xC0) keyer_request_pass();
        keyer_drain_step();
        if (keyer_link.ring.count > send_ring_size - 1) __builtin_trap();
        if (keyer_link.last_status > 63) __builtin_trap();
    }
    fake_keyer.reset();
    return 0;
}
