#include "station/timed_paddle.h"

#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/paddle_stamp.h"
#include "resources/resource_ids.h"
#include "station/main_window.h"
#include "station/playout.h"
#include "station/relay_keyer.h"
#include "station/station_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

bool timed_paddle_playout_offered = false;
std::int64_t timed_paddle_fixed_delay_us = 0;

namespace {

// How often the playing station probes the round trip and tells its peer the health, and
// how often it shows the health itself (and whenever the delay moves by show_step_us).
constexpr std::uint64_t probe_every_us = 1000000;
constexpr std::uint64_t report_every_us = 2000000;
constexpr std::uint64_t show_every_us = 10000000;
constexpr std::int64_t show_step_us = 2000;
constexpr std::uint64_t show_soonest_us = 1000000;

// Read by the keyer reader thread (the ControlPoint's sending side).
std::atomic<bool> agreed{false};

// Window thread only.
Playout playout;
bool playing = false;        // this station plays stamped changes out on this connection
std::uint32_t rtt_us = 0;
std::uint64_t probed_us = 0, reported_us = 0, shown_us = 0;
std::int64_t shown_delay_us = 0;
bool shown_once = false;
bool window_shows = false;  // this station's window shows a health text

LinkHealth measured() {
    return LinkHealth{rtt_us, static_cast<std::uint32_t>(playout.jitter_p50_us),
                      static_cast<std::uint32_t>(playout.jitter_p99_us), static_cast<std::uint32_t>(playout.delay_us),
                      playout.late};
}

void show(const LinkHealth& health) {
    char text[128];
    link_health_text(health, station_is_remote_side(), text, sizeof text);
    window_set_text(IDC_LINK_HEALTH, text);
    window_shows = true;
}

}  // namespace

std::uint32_t link_extension_flags_offered() {
    std::uint32_t flags = extension_quick_release;
    // A ControlPoint stamps what its operator keys; a RemoteSide plays stamps out only
    // where its front end can wake on time for each change.
    if (station_is_control_point() || (station_is_remote_side() && timed_paddle_playout_offered))
        flags |= extension_timed_paddle;
    return flags;
}

void timed_paddle_starts() {
    agreed = false;
    playing = false;
    playout_start(playout, timed_paddle_fixed_delay_us);
    rtt_us = 0;
    probed_us = reported_us = shown_us = 0;
    shown_delay_us = 0;
    shown_once = false;
}

void timed_paddle_ended() {
    agreed = false;
    playing = false;
    playout_drop(playout);
    // lonvar-remote's lines are a log: the last one stays true of its time.
    if (window_shows && !station_is_remote_side()) window_set_text(IDC_LINK_HEALTH, "");
    window_shows = false;
}

void timed_paddle_agreed(bool on) {
    agreed = on;
    playing = on && station_is_remote_side();
}

void timed_paddle_received(const std::uint8_t* packet) {
    if (!agreed) return;
    const std::uint64_t now = clock_us();
    switch (packet[2]) {
    case extension_paddle_stamp: {
        if (!playing) break;  // keying belongs to the ControlPoint's operator
        const PaddleStamp stamp = paddle_stamp_read(packet);
        if (stamp.contacts > 2) break;
        playout_arrive(playout, static_cast<std::int64_t>(stamp.stamp_us), stamp.contacts,
                       static_cast<std::int64_t>(now));
        timed_paddle_play();
        break;
    }
    case extension_clock_probe: {
        std::uint8_t payload[peer_payload_size];
        clock_probe_payload(clock_probe_read(packet), payload);
        peer_send(PEER_EXTENSION, extension_clock_answer, 0, payload);
        break;
    }
    case extension_clock_answer: {
        const std::uint64_t sent = clock_probe_read(packet);
        if (sent <= now && now - sent < 60000000) rtt_us = static_cast<std::uint32_t>(now - sent);
        break;
    }
    case extension_link_health:
        if (!station_is_remote_side()) show(link_health_read(packet));
        break;
    default: break;
    }
}

bool timed_paddle_send(std::uint8_t contacts) {
    if (!agreed) return false;
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, clock_us()}, payload);
    peer_send(PEER_EXTENSION, extension_paddle_stamp, 0, payload);
    return true;
}

void timed_paddle_play() {
    if (!playing) return;
    if (!peer_linked()) {
        playout_drop(playout);  // what the link carried goes with it; the release follows
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(clock_us());
    std::uint8_t contacts = 0;
    while (playout_take(playout, now, &contacts)) relay_keyer.send_paddle(contacts);
}

bool timed_paddle_next_due(std::uint64_t* due_us) {
    std::int64_t due = 0;
    if (!playing || !playout_next_due(playout, &due)) return false;
    *due_us = due < 0 ? 0 : static_cast<std::uint64_t>(due);
    return true;
}

void timed_paddle_tick() {
    if (!playing || !peer_linked()) return;
    timed_paddle_play();
    const std::uint64_t now = clock_us();
    std::uint8_t payload[peer_payload_size];
    if (now - probed_us >= probe_every_us) {
        probed_us = now;
        clock_probe_payload(now, payload);
        peer_send(PEER_EXTENSION, extension_clock_probe, 0, payload);
    }
    const LinkHealth health = measured();
    if (now - reported_us >= report_every_us) {
        reported_us = now;
        link_health_payload(health, payload);
        peer_send(PEER_EXTENSION, extension_link_health, 0, payload);
    }
    const bool moved = std::llabs(playout.delay_us - shown_delay_us) >= show_step_us && now - shown_us >= show_soonest_us;
    if (!shown_once || now - shown_us >= show_every_us || moved) {
        // The first report waits for a round trip, so it says something.
        if (!shown_once && rtt_us == 0) return;
        shown_once = true;
        shown_us = now;
        shown_delay_us = playout.delay_us;
        show(health);
    }
}

void link_health_text(const LinkHealth& h, bool long_form, char* out, unsigned size) {
    const auto ms = [](std::uint32_t us) { return static_cast<double>(us) / 1000.0; };
    if (long_form)
        std::snprintf(out, size, "RTT %.1f ms, jitter p50 %.1f ms, p99 %.1f ms, late %u, playout delay %.1f ms",
                      ms(h.rtt_us), ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late),
                      ms(h.delay_us));
    else
        std::snprintf(out, size, "RTT %.1f  jitter %.1f/%.1f  late %u  delay %.1f ms", ms(h.rtt_us),
                      ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late), ms(h.delay_us));
}
