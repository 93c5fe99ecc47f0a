/*
 * Maps a byte to its Morse signs and turns text and speed into keying time. morse_units measures
 * the pattern from morse_pattern in dot lengths, including the gap after the sign, and
 * dot_length_us gives one dot in microseconds. Their product is the time a sign takes: E at 40 WPM
 * is 4 units of 30000 us, or 120 ms.
 */
#include "keyer_sim/morse.h"

namespace keyer_sim {

const char* morse_pattern(uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
    static const char* const letters[26] = {
        ".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",  "....", "..",
        ".---", "-.-",  ".-..", "--",   "-.",   "---",  ".--.", "--.-", ".-.",
        "...",  "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
    static const char* const digits[10] = {"-----", ".----", "..---", "...--", "....-",
                                           ".....", "-....", "--...", "---..", "----."};
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    if (ch >= '0' && ch <= '9') return digits[ch - '0'];
    switch (ch) {
        case '.': return ".-.-.-";
        case ',': return "--..--";
        case '?': return "..--..";
        case '/': return "-..-.";
        case '=': return "-...-";
        case '+': return ".-.-.";
        case '-': return "-....-";
        case '(': return "-.--.";
        case ')': return "-.--.-";
        case '\'': return ".----.";
        case '"': return ".-..-.";
        case ':': return "---...";
        case ';': return "-.-.-.";
        case '@': return ".--.-.";
        case '!': return "-.-.--";
        case '&': return ".-...";
        case '_': return "..--.-";
        case '$': return "...-..-";
        default: return nullptr;
    }
}

// A is 2 + 4 - 1 + 3 = 8 units, or 6 when merged. A space adds 4 to the 3-unit gap left by the
// sign before it, making a 7-unit word gap. A byte without a pattern takes no time.
int morse_units(uint8_t ch, bool merged_with_next) {
    if (ch == ' ') return 4;
    const char* pattern = morse_pattern(ch);
    if (!pattern) return 0;
    int units = 0;
    for (const char* p = pattern; *p; ++p) units += (*p == '-' ? 3 : 1) + 1;
    // The loop counted one inter-element gap too many; swap it for the gap after the sign.
    return units - 1 + (merged_with_next ? 1 : 3);
}

int64_t dot_length_us(int wpm) {
    if (wpm < 1) wpm = 1;
    return 1'200'000 / wpm;
}

}  // namespace keyer_sim
