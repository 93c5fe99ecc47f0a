// The status page's JSON: /status.json and every /events message.
#pragma once

#include "linux/rules/status_snapshot.h"

#include <string>
#include <string_view>

// `text` as a JSON string, quotes included: control characters, quotes and backslashes
// escaped; bytes that are not UTF-8 become U+FFFD, so a name read from a file can never
// break the document.
std::string json_string(std::string_view text);

// {"keyer":{...},"link":{...},"tx":[...],"tx_timeout_s":N} on one line.
std::string status_json(const StatusSnapshot& snapshot);

// The ring's samples, oldest first, as [[AGE_S,P50,P99],...]: their ages in seconds before
// `now_ms`, so that the page's clock need not agree with the box's.
std::string jitter_history_json(const JitterRing& ring, std::uint64_t now_ms);
