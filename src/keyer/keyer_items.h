// What the keyer's send queue takes: whole items, never part of one.
//
// An item is a text character (0x20 and up), a buffered command without an argument
// (0x1B merge, 0x1E cancel the buffered speed), or a buffered command followed by its
// argument byte, whatever that byte's value (0x18 PTT, 0x19 key, 0x1A wait, 0x1C speed,
// 0x1D hang). Immediate commands (0x00 to 0x17) and the remaining control codes never
// enter the queue: queued among text they would key the transmitter or change settings
// behind the request registers, where neither Clear nor a release could undo them.
#pragma once

#include <cstdint>

inline constexpr int keyer_item_max = 2;

// The length of the item that starts with `first`: 1 or 2, or 0 for a byte that never
// starts one.
constexpr int keyer_item_length(std::uint8_t first) {
    if (first >= 0x20) return 1;
    switch (first) {
    case 0x1B:
    case 0x1E: return 1;
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1C:
    case 0x1D: return 2;
    default: return 0;
    }
}

// The buffered PTT command: 0x18 with 0 switches PTT off, with any other value on.
inline constexpr std::uint8_t keyer_ptt_command = 0x18;
constexpr bool keyer_item_is_ptt_off(const std::uint8_t* item, int n) {
    return n == 2 && item[0] == keyer_ptt_command && item[1] == 0;
}
constexpr bool keyer_item_is_ptt_on(const std::uint8_t* item, int n) {
    return n == 2 && item[0] == keyer_ptt_command && item[1] != 0;
}

// The buffered key command: 0x19 with n holds the key down for n seconds.
inline constexpr std::uint8_t keyer_key_command = 0x19;
