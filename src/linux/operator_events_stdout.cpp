// lonvar-remote: who is linked, as `peer:` lines of its standard output.
#include "station/link/operator_events.h"

#include "linux/headless_window.h"
#include "linux/stdout_lines.h"

void operator_event(const char* text) {
    headless_flush_log();  // what the log said up to now comes first
    print_event("peer", text);
}
