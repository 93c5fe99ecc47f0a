/*
 * Writes the station's status as JSON text built by string appends: one object for a
 * StatusSnapshot and one array for the jitter history. Free text passes through json_string, which
 * makes its content valid inside JSON quotes, and measured values pass through number, so one that
 * is not finite comes out as null.
 */
#include "linux/rules/status_json.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the UTF-8 sequence at `at`, or 0 when it is not a whole, shortest one.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t point = 0;
    // C0 and C1 could only start overlong two-byte forms and are left out here, so the overlong
    // test below needs to cover three and four bytes only.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07;
    else return 0;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    // E0 80 80 decodes to 0, far below 0x800, and is refused as overlong; surrogates and points
    // above 0x10FFFF are not characters either.
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// Milliseconds to a tenth; a transmission's seconds to the millisecond, as its log has them.
std::string number(double value, int decimals = 1) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string text_or_null(const std::string& text) { return text.empty() ? "null" : json_string(text); }

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control
        // characters.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8_length(text, at);
            if (length == 0) {
                // Only one byte is given up, so the text after it is kept: C3 28 becomes the
                // replacement character followed by "(".
                out += "\\ufffd";
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        ++at;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // '<' too: the JSON is also written into the page, where "</script>" would end it.
            if (c < 0x20 || c == 0x7F || c == '<') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string status_json(const StatusSnapshot& s) {
    // Round trip, jitter and delay are null until health_known is set, so a reader can tell no
    // measurement from a measured 0.
    const auto figure = [&](double value) { return s.health_known ? number(value) : std::string("null"); };
    std::string out = "{\"keyer\":{\"online\":" + boolean(s.keyer_online) +
                      ",\"version\":" + std::to_string(s.keyer_version) + ",\"key_down\":" + boolean(s.key_down) +
                      ",\"ptt\":" + boolean(s.ptt) + "},\"link\":{\"state\":" + json_string(s.link_state) +
                      ",\"peer\":" + text_or_null(s.peer) + ",\"operator\":" + text_or_null(s.operator_name) +
                      ",\"rtt_ms\":" + figure(s.rtt_ms) + ",\"jitter_p50_ms\":" + figure(s.jitter_p50_ms) +
                      ",\"jitter_p99_ms\":" + figure(s.jitter_p99_ms) + ",\"late\":" + std::to_string(s.late) +
                      ",\"delay_ms\":" + figure(s.delay_ms) + "},\"tx\":[";
    for (std::size_t i = 0; i < s.tx.size(); ++i) {
        const TxRecord& t = s.tx[i];
        if (i != 0) out += ",";
        out += "{\"start\":" + json_string(t.start) + ",\"end\":" + json_string(t.end) +
               ",\"seconds\":" + number(t.seconds, 3) + ",\"cause\":" + json_string(t.cause) +
               ",\"operator\":" + json_string(t.operator_name) + ",\"address\":" + json_string(t.address) +
               ",\"ended_by\":" + json_string(t.ended_by) + "}";
    }
    return out + "],\"tx_timeout_s\":" + std::to_string(s.tx_timeout_s) + "}";
}

std::string jitter_history_json(const JitterRing& ring, std::uint64_t now_ms) {
    std::string out = "[";
    for (std::size_t i = 0; i < ring.count; ++i) {
        // Walks from oldest to newest, with `next` as the slot after the newest. With a ring of 8,
        // `next` 2 and `count` 5 the indexes are 5, 6, 7, 0, 1; adding the ring size first keeps
        // the unsigned subtraction from going below zero.
        const JitterSample& sample = ring.samples[(ring.next + jitter_ring_size - ring.count + i) % jitter_ring_size];
        // A sample stamped later than now_ms gets age 0, where the unsigned difference would wrap
        // to a huge number.
        const double age_s = now_ms > sample.at_ms ? static_cast<double>(now_ms - sample.at_ms) / 1000.0 : 0.0;
        if (i != 0) out += ",";
        out += "[" + number(age_s) + "," + number(sample.p50_ms) + "," + number(sample.p99_ms) + "]";
    }
    return out + "]";
}
