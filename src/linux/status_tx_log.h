// The transmit log file, watched for the status page: its last lines, read again only
// when the file has changed.
#pragma once

#include "linux/rules/status_tx_rows.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct TxLogWatch {
    std::string path;
    off_t size = -1;
    long long changed_ns = -1;
    std::vector<TxRecord> rows;
};

// Read the file's tail again when its size or time has changed since the last call; true
// when `rows` changed. A missing file has no rows.
bool tx_log_watch_read(TxLogWatch& watch);
