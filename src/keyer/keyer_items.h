// What the keyer's send queue takes: whole items, never part of one.
//
// An item is a text character (first_text_byte and up), a buffered command without an
// argument (buf_merge, buf_cancel_speed), or a buffered command followed by its argument
// byte, whatever that byte's value (buf_ptt, buf_key, buf_wait, buf_speed, buf_hang; all in
// keyer_protocol.h). Immediate commands (the cmd_ bytes, all below buf_ptt) and the
// remaining control codes never enter the queue: queued among text they would key the
// transmitter or change settings behind the request registers, where neither Clear nor a
// release could undo them.
#pragma once

#include "keyer/keyer_protocol.h"

#include <cstdint>

inline constexpr int keyer_item_max = 2;

// The length of the item that starts with `first`: 1 or 2, or 0 for a byte that never
// starts one.
constexpr int keyer_item_length(std::uint8_t first) {
    if (first >= first_text_byte) return 1;
    switch (first) {
    case buf_merge:
    case buf_cancel_speed: return 1;
    case buf_ptt:
    case buf_key:
    case buf_wait:
    case buf_speed:
    case buf_hang: return 2;
    default: return 0;
    }
}

// The buffered PTT command: with 0 it switches PTT off, with any other value on.
constexpr bool keyer_item_is_ptt_off(const std::uint8_t* item, int n) {
    return n == 2 && item[0] == buf_ptt && item[1] == switch_off;
}
constexpr bool keyer_item_is_ptt_on(const std::uint8_t* item, int n) {
    return n == 2 && item[0] == buf_ptt && item[1] != switch_off;
}

// The buffered key command: 0x19 with n holds the key down for n seconds.
inline constexpr std::uint8_t keyer_key_command = 0x19;
