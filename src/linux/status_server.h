// The status page's HTTP server (GNU libmicrohttpd), on threads of its own: a request
// never waits for the station, and the station never waits for a request. It serves
// only what the main thread last published.
#pragma once

#include "linux/rules/status_requests.h"

#include <string>

// Listen on `address` and serve. False when it cannot: `in_use` says whether the port is
// taken (another program, another lonvar-remote), `why` says what else went wrong.
bool status_server_start(const StatusAddress& address, bool* in_use, std::string* why);

// Main thread: the station's newest JSON (the /events streams get it when it differs
// from the last), the jitter plot's history, and the transmit log: the file at
// `tx_log_path` when there is one, else `tx_csv`.
void status_server_publish(const std::string& json, const std::string& history_json, const std::string& tx_log_path,
                           const std::string& tx_csv);

// Stop serving: the open streams end, every connection is closed.
void status_server_stop();
