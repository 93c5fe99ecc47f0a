/*
 * Feeds the status page's server from the main loop. Start brings the server up and takes a first
 * snapshot at once; after that each due tick reads the station, refreshes the transmit log rows,
 * adds a jitter sample about once a second and publishes the result as text. All of it works on
 * the one `site` record, and ticks do nothing before a successful start or after a stop.
 */
#include "linux/status_site.h"

#include "linux/monotonic.h"
#include "linux/rules/status_json.h"
#include "linux/status_read.h"
#include "linux/status_server.h"
#include "linux/status_tx_log.h"
#include "linux/stdout_lines.h"

namespace {

// A change reaches the page well within a second: a snapshot every 200 ms, pushed to the
// open pages at once when it differs.
constexpr std::uint64_t snapshot_every_ms = 200;
constexpr std::uint64_t sample_every_ms = 1000;

struct Site {
    bool serving = false;
    std::uint64_t next_ms = 0;
    std::uint64_t next_sample_ms = 0;
    JitterRing jitter;
    TxLogWatch tx_log;
    unsigned timeout_s = 0;
    StatusSnapshot snapshot;
};
Site site;

}  // namespace

bool status_site_start(const StatusAddress& address) {
    if (!address.on) return false;
    bool in_use = false;
    std::string why;
    if (!status_server_start(address, &in_use, &why)) {
        print_event("remote", "status page not served: " + status_address_text(address) +
                                  (in_use ? " is in use" : ": " + why));
        return false;
    }
    site.serving = true;
    // Zero makes the tick below due at any clock value; `serving` must already be true, or that
    // tick would return at once.
    site.next_ms = 0;
    status_site_tick(monotonic_ms());  // the first snapshot before the first request
    print_event("remote", "status page on http://" + status_address_text(address) + "/");
    return true;
}

void status_site_use_transmit_log(const std::string& path, unsigned timeout_s) {
    // A fresh watch drops the old file's rows, and its size of -1 matches no file, so the next
    // tick reads the new path.
    site.tx_log = TxLogWatch{};
    site.tx_log.path = path;
    site.timeout_s = timeout_s;
}

std::uint64_t status_site_due_ms() { return site.serving ? site.next_ms : 0; }

void status_site_tick(std::uint64_t now_ms) {
    if (!site.serving || now_ms < site.next_ms) return;
    // Counted from now, not from the missed due time: a tick due at 1200 that runs at 1450 sets
    // 1650, with no burst to catch up.
    site.next_ms = now_ms + snapshot_every_ms;
    StatusSnapshot& s = site.snapshot;
    status_snapshot_read(&s);
    if (!site.tx_log.path.empty()) tx_log_watch_read(site.tx_log);
    s.tx = site.tx_log.rows;
    s.tx_timeout_s = site.timeout_s;
    if (now_ms >= site.next_sample_ms) {
        site.next_sample_ms = now_ms + sample_every_ms;
        if (s.health_known) jitter_ring_add(site.jitter, JitterSample{now_ms, s.jitter_p50_ms, s.jitter_p99_ms});
    }
    // The transmit log itself is served (its header alone while there is none).
    status_server_publish(status_json(s), jitter_history_json(site.jitter, now_ms), site.tx_log.path,
                          std::string(tx_log_header) + "\n");
}

void status_site_stop() {
    if (!site.serving) return;
    site.serving = false;
    status_server_stop();
}
