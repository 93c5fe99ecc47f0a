// The transmit log's lines: one CSV line per transmission, under one header line.
//   start,end,seconds,cause,operator,address,ended_by
//   2027-01-03T11:17:32.123Z,2027-01-03T11:17:35.623Z,3.500,tune,-,192.0.2.7,operator
#pragma once

#include <cstdint>
#include <string>

// One transmission with its times on the UTC clock (milliseconds since 1970).
struct TxLogLine {
    std::int64_t start_utc_ms = 0, end_utc_ms = 0;
    std::string cause, operator_name, address, ended_by;
};

// The header, with its line end.
const char* tx_log_header();

// "2027-01-03T11:17:32.123Z"
std::string utc_iso_ms(std::int64_t utc_ms);

// The line, with its line end. A field holding a comma, a quote or a line end is quoted
// (its quotes doubled), so that every transmission stays one line of seven fields.
std::string tx_log_line(const TxLogLine& line);
