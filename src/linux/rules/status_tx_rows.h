// The transmit log's lines as the status page lists them: the last rows of its CSV.
#pragma once

#include "linux/rules/status_snapshot.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t status_tx_rows = 50;
inline constexpr const char* tx_log_header = "start,end,seconds,cause,operator,address,ended_by";

// The last `most` rows of a transmit log's text (its header line, blank lines and lines
// that are not seven fields skipped). Fields may be quoted as CSV quotes them.
std::vector<TxRecord> tx_rows_from_csv(std::string_view text, std::size_t most);
