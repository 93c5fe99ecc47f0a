/*
 * Turns the transmit log's text back into TxRecords, in the order of the text. It is cut at line
 * ends before quotes are looked at, so a quoted field cannot span lines. Lines that do not parse
 * are dropped silently, and the limit is applied last, so it counts good rows only.
 */
#include "linux/rules/status_tx_rows.h"

#include <cstdlib>

namespace {

// One CSV line's fields; quoted fields may hold commas and doubled quotes.
std::vector<std::string> csv_fields(std::string_view line) {
    // One field from the start and one more per comma outside quotes: `a,,b` gives three, the
    // middle one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '"' && at + 1 < line.size() && line[at + 1] == '"') fields.back() += '"', ++at;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::vector<TxRecord> tx_rows_from_csv(std::string_view text, std::size_t most) {
    std::vector<TxRecord> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line == tx_log_header) continue;
        const std::vector<std::string> f = csv_fields(line);
        if (f.size() != 7) continue;
        char* number_end = nullptr;
        const double seconds = std::strtod(f[2].c_str(), &number_end);
        // An empty field also leaves number_end at a terminator, hence its own test; `3.5x` stops
        // at the x and is skipped.
        if (f[2].empty() || *number_end != 0) continue;
        rows.push_back(TxRecord{f[0], f[1], seconds, f[3], f[4], f[5], f[6]});
    }
    if (rows.size() > most) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(most));
    return rows;
}
