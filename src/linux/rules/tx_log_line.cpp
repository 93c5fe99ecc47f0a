/*
 * Writes the transmit log's CSV: the header, and one line per transmission with UTC times,
 * duration and quoted text fields. tx_log_line joins the pieces that field and utc_iso_ms make.
 * Nothing here opens or writes the log itself.
 */
#include "linux/rules/tx_log_line.h"

#include <cstdio>
#include <ctime>

namespace {

std::string field(const std::string& text) {
    // Text with none of these goes out unchanged; `a"b` becomes `"a""b"`.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A line end inside a field would still split the line for a reader of lines.
        if (c == '\r' || c == '\n') continue;
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace

const char* tx_log_header() { return "start,end,seconds,cause,operator,address,ended_by\n"; }

std::string utc_iso_ms(std::int64_t utc_ms) {
    // Rounds down, so that the milliseconds stay 0 to 999 before 1970 too: -1 gives second -1 and
    // 999 ms.
    const std::int64_t seconds = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
    const int millis = static_cast<int>(utc_ms - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string tx_log_line(const TxLogLine& line) {
    // An end before the start, as when the clock is set back, counts as 0.000. 3500 ms prints as
    // 3.500.
    const std::int64_t lasted = line.end_utc_ms > line.start_utc_ms ? line.end_utc_ms - line.start_utc_ms : 0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(lasted / 1000),
                  static_cast<long long>(lasted % 1000));
    return utc_iso_ms(line.start_utc_ms) + "," + utc_iso_ms(line.end_utc_ms) + "," + seconds + "," +
           field(line.cause) + "," + field(line.operator_name) + "," + field(line.address) + "," +
           field(line.ended_by) + "\n";
}
