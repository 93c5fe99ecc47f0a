/*
 * Carries paddle contacts over the link by time. One station stamps each change and sends it; the
 * other queues the stamped changes in the playout and passes each to the keying door when it falls
 * due. A connection goes from timed_paddle_starts, which clears the figures, through
 * timed_paddle_agreed, which opens sending and receiving, to timed_paddle_ended, which drops what
 * still waits. In between, the tick on the playing station plays due changes, probes the round
 * trip and reports the link's health.
 */
#include "station/timed_paddle.h"

#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/paddle_stamp.h"
#include "resources/resource_ids.h"
#include "station/keying_door.h"
#include "station/main_window.h"
#include "station/playout.h"
#include "station/station_state.h"
#include "station/station_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// How often the playing station probes the round trip and tells its peer the health, and
// how often it shows the health itself (and whenever the delay moves by show_step_us).
constexpr std::uint64_t probe_every_us = 1000000;
constexpr std::uint64_t report_every_us = 2000000;
constexpr std::uint64_t show_every_us = 10000000;
constexpr std::int64_t show_step_us = 2000;
// However far the delay moves, the text changes at most once a second. A delay going from 20000 to
// 22500 us is a big enough step, but waits until a second has passed since the last showing.
constexpr std::uint64_t show_soonest_us = 1000000;

// This file's part of the station record.
TimedPaddleState& tp = station.timed_paddle;

LinkHealth measured() {
    return LinkHealth{tp.rtt_us, static_cast<std::uint32_t>(tp.playout.jitter_p50_us),
                      static_cast<std::uint32_t>(tp.playout.jitter_p99_us),
                      static_cast<std::uint32_t>(tp.playout.delay_us), tp.playout.late};
}

void show(const LinkHealth& health) {
    char text[128];
    link_health_text(health, station_is_remote_side(), text, sizeof text);
    window_set_text(IDC_LINK_HEALTH, text);
    tp.window_shows = true;
}

}  // namespace

std::uint32_t link_extension_flags_offered() {
    std::uint32_t flags = extension_quick_release;
    // A ControlPoint stamps what its operator keys; a RemoteSide plays stamps out only
    // where its front end can wake on time for each change.
    if (station_is_control_point() || (station_is_remote_side() && tp.playout_offered))
        flags |= extension_timed_paddle;
    return flags;
}

// Zeroed times make the first probe and report due as soon as the clock itself reads past their
// intervals. Nothing is stamped or played until timed_paddle_agreed follows.
void timed_paddle_starts() {
    tp.agreed = false;
    tp.playing = false;
    playout_start(tp.playout, tp.fixed_delay_us);
    tp.rtt_us = 0;
    tp.probed_us = tp.reported_us = tp.shown_us = 0;
    tp.shown_delay_us = 0;
    tp.shown_once = false;
}

void timed_paddle_ended() {
    tp.agreed = false;
    tp.playing = false;
    playout_drop(tp.playout);
    // lonvar-remote's lines are a log: the last one stays true of its time.
    if (tp.window_shows && !station_is_remote_side()) window_set_text(IDC_LINK_HEALTH, "");
    tp.window_shows = false;
}

// Drops only the waiting changes; the agreement stands, so later stamps are still played.
void timed_paddle_cleared() { playout_drop(tp.playout); }

// On a ControlPoint only `agreed` turns on: it stamps and sends, but never plays.
void timed_paddle_agreed(bool on) {
    tp.agreed = on;
    tp.playing = on && station_is_remote_side();
}

void timed_paddle_received(const std::uint8_t* packet) {
    if (!tp.agreed) return;
    const std::uint64_t now = clock_us();
    switch (packet[2]) {
    case extension_paddle_stamp: {
        if (!tp.playing) break;  // keying belongs to the ControlPoint's operator
        const PaddleStamp stamp = paddle_stamp_read(packet);
        // Contacts are 0 to 2 here; a packet with any other value is dropped before it reaches the
        // playout.
        if (stamp.contacts > 2) break;
        playout_arrive(tp.playout, static_cast<std::int64_t>(stamp.stamp_us), stamp.contacts,
                       static_cast<std::int64_t>(now));
        // Played at once, so a change that is already due does not wait for the next tick.
        timed_paddle_play();
        break;
    }
    // The probe's time goes back unchanged. It is the prober's own clock, so the two stations'
    // clocks need not agree.
    case extension_clock_probe: {
        std::uint8_t payload[peer_payload_size];
        clock_probe_payload(clock_probe_read(packet), payload);
        peer_send(PEER_EXTENSION, extension_clock_answer, 0, payload);
        break;
    }
    case extension_clock_answer: {
        const std::uint64_t sent = clock_probe_read(packet);
        // A time in the future or 60 s old or more is ignored, which also keeps the subtraction
        // from wrapping. Sent at 5000000 and answered at 5040000 gives 40000 us, shown as 40.0 ms.
        if (sent <= now && now - sent < 60000000) tp.rtt_us = static_cast<std::uint32_t>(now - sent);
        break;
    }
    case extension_link_health:
        if (!station_is_remote_side()) show(link_health_read(packet));
        break;
    default: break;
    }
}

// False means that nothing was sent because timed paddle is not agreed. True means only that the
// packet was handed to peer_send.
bool timed_paddle_send(std::uint8_t contacts) {
    if (!tp.agreed) return false;
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, clock_us()}, payload);
    peer_send(PEER_EXTENSION, extension_paddle_stamp, 0, payload);
    return true;
}

void timed_paddle_play() {
    if (!tp.playing) return;
    if (!peer_linked()) {
        playout_drop(tp.playout);  // what the link carried goes with it; the release follows
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(clock_us());
    std::uint8_t contacts = 0;
    while (playout_take(tp.playout, now, &contacts)) keying_door(Asker::peer, KeyingAsked::paddle, &contacts, 1);
}

// False leaves `due_us` untouched. A negative due time becomes 0, due now; cast as it is, it would
// land in the far future.
bool timed_paddle_next_due(std::uint64_t* due_us) {
    std::int64_t due = 0;
    if (!tp.playing || !playout_next_due(tp.playout, &due)) return false;
    *due_us = due < 0 ? 0 : static_cast<std::uint64_t>(due);
    return true;
}

void timed_paddle_tick() {
    if (!tp.playing || !peer_linked()) return;
    timed_paddle_play();
    const std::uint64_t now = clock_us();
    std::uint8_t payload[peer_payload_size];
    if (now - tp.probed_us >= probe_every_us) {
        tp.probed_us = now;
        clock_probe_payload(now, payload);
        peer_send(PEER_EXTENSION, extension_clock_probe, 0, payload);
    }
    // Measured once, after the due changes were played, so the peer's report and this station's
    // window can carry the same figures.
    const LinkHealth health = measured();
    if (now - tp.reported_us >= report_every_us) {
        tp.reported_us = now;
        link_health_payload(health, payload);
        peer_send(PEER_EXTENSION, extension_link_health, 0, payload);
    }
    const bool moved =
        std::llabs(tp.playout.delay_us - tp.shown_delay_us) >= show_step_us && now - tp.shown_us >= show_soonest_us;
    if (!tp.shown_once || now - tp.shown_us >= show_every_us || moved) {
        // The first report waits for a round trip, so it says something.
        if (!tp.shown_once && tp.rtt_us == 0) return;
        tp.shown_once = true;
        tp.shown_us = now;
        // The step is measured from the delay last shown, not from the last tick, so slow drift
        // adds up: 20000, 21000, 22000 shows again at the third.
        tp.shown_delay_us = tp.playout.delay_us;
        show(health);
    }
}

void link_health_text(const LinkHealth& h, bool long_form, char* out, unsigned size) {
    // Divides as double to keep the tenths: 12340 us prints as 12.3.
    const auto ms = [](std::uint32_t us) { return static_cast<double>(us) / 1000.0; };
    if (long_form)
        std::snprintf(out, size, "RTT %.1f ms, jitter p50 %.1f ms, p99 %.1f ms, late %u, playout delay %.1f ms",
                      ms(h.rtt_us), ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late),
                      ms(h.delay_us));
    else
        std::snprintf(out, size, "RTT %.1f  jitter %.1f/%.1f  late %u  delay %.1f ms", ms(h.rtt_us),
                      ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late), ms(h.delay_us));
}
