// The status page as lonvar-remote runs it: started after Open, fed from the main loop
// (a snapshot of the station every tick), stopped at Close.
#pragma once

#include "linux/rules/status_requests.h"

#include <cstdint>
#include <string>

// Serve the page on `address`. A port that cannot be had is said in one stdout line
// (`remote: status page not served: ADDRESS:PORT is in use`): the station runs on
// without its page. False then.
bool status_site_start(const StatusAddress& address);

// The transmit log the page lists and serves (empty: none kept, so none listed) and the
// transmit time-out in force (0: none).
void status_site_use_transmit_log(const std::string& path, unsigned timeout_s);

// When the next snapshot is due (monotonic_ms; 0 while the page is not served), and the
// snapshot itself, taken when it is due.
std::uint64_t status_site_due_ms();
void status_site_tick(std::uint64_t now_ms);

void status_site_stop();
