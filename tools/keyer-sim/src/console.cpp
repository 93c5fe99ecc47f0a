/*
 * Turns one typed line into calls on the keyer and one reply. The line is split into words, and
 * the first branch matching both command word and argument count handles it. Injections reply with
 * the bytes they appended to the keyer's sent history, found by comparing its length before and
 * after, while queries print stored history or settings. Nothing here advances the clock by an
 * interval.
 */
#include "keyer_sim/console.h"

#include <cstdlib>
#include <sstream>

namespace keyer_sim {

namespace {

std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The whole word must be a decimal number, so "12x" fails. The bounds keep the cast to int in
// range and also reject the extreme values strtol returns on overflow.
std::optional<int> parse_int(const std::string& word) {
    if (word.empty()) return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<bool> parse_on_off(const std::string& word) {
    if (word == "on" || word == "1") return true;
    if (word == "off" || word == "0") return false;
    return std::nullopt;
}

// Reply for an injection: OK and the bytes it put on the line, if any.
std::string ok_with_bytes(const Keyer& k, std::size_t sent_before) {
    // Relies on sent only growing during a command. A mute keyer records nothing it says, so its
    // injections answer a bare OK, except for raw bytes.
    std::vector<uint8_t> added(k.sent.begin() + static_cast<long>(sent_before), k.sent.end());
    return added.empty() ? "OK" : "OK " + hex_bytes(added);
}

std::string labelled(const std::string& label, const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? label : label + " " + hex_bytes(bytes);
}

// Whatever follows the command word, spaces kept (for text sent on the paddles).
std::string rest_of_line(const std::string& line, const std::string& command) {
    // The command is the first word, so the first match is the right one. "paddlesend  CQ  DE "
    // gives "CQ  DE": outer blanks go, inner ones stay.
    std::size_t at = line.find(command);
    std::size_t start = line.find_first_not_of(" \t", at + command.size());
    if (start == std::string::npos) return "";
    std::size_t end = line.find_last_not_of(" \t\r\n");
    return line.substr(start, end - start + 1);
}

}  // namespace

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// One bad word rejects the whole list. "0xc9C8" loses its prefix and gives C9 and C8; "0xc" leaves
// a single digit and fails, and a bare "0x" keeps its x, which is no digit.
std::optional<std::vector<uint8_t>> parse_hex_words(const std::vector<std::string>& words) {
    std::vector<uint8_t> bytes;
    for (std::string w : words) {
        if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w = w.substr(2);
        if (w.empty() || w.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < w.size(); i += 2) {
            int value = 0;
            for (std::size_t j = i; j < i + 2; ++j) {
                char c = w[j];
                int d = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
                if (d < 0) return std::nullopt;
                // The high digit comes first: "C9" gives 12, then 12 * 16 + 9 = 201.
                value = value * 16 + d;
            }
            bytes.push_back(static_cast<uint8_t>(value));
        }
    }
    return bytes;
}

ConsoleReply console_command(Keyer& k, const std::string& line) {
    std::vector<std::string> words = split_words(line);
    if (words.empty()) return {"ERR empty command"};
    const std::string& cmd = words[0];
    // Must be taken before any keyer call, or the reply would miss bytes sent by the command.
    const std::size_t before = k.sent.size();
    const std::size_t nargs = words.size() - 1;

    if (cmd == "paddle" && nargs == 1) {
        const std::string& c = words[1];
        if (c == "none" || c == "-")
            keyer_set_paddles(k, false, false);
        else if (c == "L" || c == "l")
            keyer_set_paddles(k, true, false);
        else if (c == "R" || c == "r")
            keyer_set_paddles(k, false, true);
        else if (c == "LR" || c == "RL" || c == "lr" || c == "rl")
            keyer_set_paddles(k, true, true);
        else
            return {"ERR paddle takes L, R, LR or none"};
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "pot" && nargs == 1) {
        auto pos = parse_int(words[1]);
        // The keyer checks the range itself and changes nothing when it refuses. Position 12 is
        // reported as 0x80 | 12, so the reply is "OK 8C".
        if (!pos || !keyer_move_pot(k, *pos)) return {"ERR pot takes a position 0..63"};
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "button" && nargs == 1) {
        auto n = parse_int(words[1]);
        // Buttons stay held until release, so "button 1" then "button 3" on a keyer with none held
        // answer C9, then CD.
        if (!n || !keyer_press_button(k, *n)) return {"ERR button takes 1..4"};
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "release" && nargs == 0) {
        keyer_release_buttons(k);
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "breakin" && nargs <= 1) {
        if (nargs == 0) {  // a short touch of the paddles: on, then off again
            // Two calls make two status reports: an idle keyer answers "OK C2 C0". Switching on
            // drops the queued text, and a break-in that was already on ends here too.
            keyer_set_break_in(k, true);
            keyer_set_break_in(k, false);
        } else {
            auto on = parse_on_off(words[1]);
            if (!on) return {"ERR breakin takes on or off"};
            keyer_set_break_in(k, *on);
        }
        return {ok_with_bytes(k, before)};
    }
    if ((cmd == "wait" || cmd == "hold") && nargs == 1) {
        auto on = parse_on_off(words[1]);
        if (!on) return {"ERR " + cmd + " takes on or off"};
        // A status byte goes out only if the bits change, so repeating "wait on" answers a plain
        // OK.
        if (cmd == "wait")
            keyer_set_wait(k, *on);
        else
            keyer_set_hold(k, *on);
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "paddlesend" && nargs >= 1) {
        // Uses the original line because splitting loses runs of spaces. With paddle echo on, an
        // idle keyer answers "paddlesend e" with "OK C2 45 C0".
        keyer_paddle_send(k, rest_of_line(line, cmd));
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "raw" && nargs >= 1) {
        // All words are parsed before anything is sent, so a malformed one leaves the line
        // untouched.
        auto bytes = parse_hex_words({words.begin() + 1, words.end()});
        if (!bytes) return {"ERR raw takes hex bytes"};
        keyer_send_raw(k, *bytes);
        return {ok_with_bytes(k, before)};
    }
    if (cmd == "log" && nargs == 0) return {labelled("LOG", k.received)};
    if (cmd == "log" && nargs == 1 && words[1] == "clear") {
        // Forgets only the received history; the sent history, the counters and a half-received
        // command stay.
        k.received.clear();
        return {"OK"};
    }
    if (cmd == "sent" && nargs == 0) return {labelled("SENT", k.sent)};
    if (cmd == "state" && nargs == 0) return {"STATE " + keyer_describe(k)};
    if (cmd == "quit" && nargs == 0) return {"OK bye", true};
    // Also reached by a known command with the wrong number of arguments, such as "pot" alone.
    return {"ERR unknown command: " + line};
}

}  // namespace keyer_sim
