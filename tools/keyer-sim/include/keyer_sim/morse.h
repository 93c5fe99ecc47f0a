#pragma once
// Morse patterns and element timing of the characters the keyer sends.
#include <cstdint>

namespace keyer_sim {

// The dot-dash pattern of a character (".-" for A), or nullptr when the keyer
// has no sign for it. Lower-case letters key like upper-case ones.
const char* morse_pattern(uint8_t ch);

// Length of one character in dot units, including the gap that follows it:
// elements (dot 1, dah 3), one unit between elements, then three units
// between characters, or one when the character is merged with the next
// (a prosign). A space is a word gap: four units on top of the three already
// spent after the previous character. Characters without a sign take no time.
int morse_units(uint8_t ch, bool merged_with_next);

// PARIS timing: one dot lasts 1200/wpm milliseconds.
int64_t dot_length_us(int wpm);

}  // namespace keyer_sim
