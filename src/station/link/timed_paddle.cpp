#include "station/link/timed_paddle.h"

#include "peer/datagram.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "peer/paddle_stamp.h"
#include "peer/peer_datagram.h"
#include "station/link/datagram_path.h"
#include "station/keying_door.h"
#include "station/clock.h"
#include "station/view.h"
#include "station/link/playout.h"
#include "station/station_state.h"
#include "station/station_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// How often the playing station probes the round trip and tells its peer the health, and
// how often it shows the health itself (and whenever the delay moves by show_step_us).
constexpr std::uint64_t probe_every_us = 1000000;
// A fresh link is probed quickly, so the playout has seen its jitter by the first change.
constexpr std::uint64_t probe_young_every_us = 50000;
constexpr std::uint64_t young_link_us = 3000000;
constexpr std::uint64_t report_every_us = 2000000;
constexpr std::uint64_t show_every_us = 10000000;
constexpr std::int64_t show_step_us = 2000;
constexpr std::uint64_t show_soonest_us = 1000000;

// This file's part of the station record.
TimedPaddleState& tp = station.timed_paddle;

LinkHealth measured() {
    const std::uint8_t path = !tp.datagrams      ? health_path_unsaid
                              : datagram_path_carries() ? health_path_datagrams
                                                        : health_path_tcp;
    return LinkHealth{tp.rtt_us,
                      static_cast<std::uint32_t>(tp.playout.jitter_p50_us),
                      static_cast<std::uint32_t>(tp.playout.jitter_p99_us),
                      static_cast<std::uint32_t>(tp.playout.delay_us),
                      tp.playout.late,
                      path,
                      tp.playout.dropped};
}

// A packet of ours on TCP and, where the datagram path carries, by datagram too.
void send_both(std::uint8_t kind, const std::uint8_t* payload) {
    std::uint8_t packet[peer_packet_size];
    peer_packet_build(packet, PEER_EXTENSION, kind, 0, payload);
    datagram_path_send(packet);
    peer_send(PEER_EXTENSION, kind, 0, payload);
}

// A stamped change from the peer, by either path: taken once, the first time it comes.
void take_stamp(const std::uint8_t* packet, bool by_datagram, std::int64_t now) {
    const PaddleStamp stamp = paddle_stamp_read(packet);
    if (stamp.contacts > 2) return;
    if (tp.datagrams) {
        // Stamps rise with every change: one not above the newest taken came before (by
        // the other path) or would be played out of its order.
        if (stamp.stamp_us <= tp.newest_stamp_us) return;
        tp.newest_stamp_us = stamp.stamp_us;
        ++(by_datagram ? tp.first_by_datagram : tp.first_by_tcp);
    }
    playout_arrive(tp.playout, static_cast<std::int64_t>(stamp.stamp_us), stamp.contacts, now);
    timed_paddle_play();
}

void take_answer(const std::uint8_t* packet, std::uint64_t now) {
    const ClockAnswer answer = clock_answer_read(packet);
    if (answer.probe_us <= tp.answered_probe_us) return;  // the other path's copy came first
    if (answer.probe_us > now || now - answer.probe_us >= 60000000) return;
    tp.answered_probe_us = answer.probe_us;
    tp.rtt_us = static_cast<std::uint32_t>(now - answer.probe_us);
    // The answerer's clock measures the way here as a stamp does.
    if (tp.playing && answer.clock_us != 0)
        playout_measure(tp.playout, static_cast<std::int64_t>(answer.clock_us), static_cast<std::int64_t>(now));
}

void show(const LinkHealth& health) {
    char text[192];
    const std::uint32_t first[2] = {tp.first_by_datagram, tp.first_by_tcp};
    link_health_text(health, station_is_remote_side(), station_is_remote_side() ? first : nullptr, text, sizeof text);
    show_link_health(text);
    tp.window_shows = true;
}

}  // namespace

std::uint32_t link_extension_flags_offered() {
    std::uint32_t flags = extension_quick_release | extension_stall_release_flag | extension_tx_timeout_flag;
    // A ControlPoint stamps what its operator keys; a RemoteSide plays stamps out only
    // where its front end can wake on time for each change.
    // Datagrams go with it: they carry the stamps.
    if (station_is_control_point() || (station_is_remote_side() && tp.playout_offered))
        flags |= extension_timed_paddle | extension_datagrams;
    // Between the keying station and the keyed one: why what was sent is not keyed.
    if (station_is_control_point() || station_is_remote_side()) flags |= extension_refusals_told;
    return flags;
}

void timed_paddle_starts() {
    tp.agreed = false;
    tp.datagrams = false;
    tp.playing = false;
    datagram_path_starts();
    tp.answered_probe_us = tp.newest_stamp_us = 0;
    tp.first_by_datagram = tp.first_by_tcp = 0;
    tp.peer_says_datagrams = false;
    playout_start(tp.playout, tp.fixed_delay_us);
    tp.rtt_us = 0;
    tp.probed_us = tp.reported_us = tp.shown_us = 0;
    tp.shown_delay_us = 0;
    tp.shown_once = false;
}

void timed_paddle_ended() {
    tp.agreed = false;
    tp.datagrams = false;
    tp.playing = false;
    datagram_path_ends();
    playout_drop(tp.playout);
    // lonvar-remote's lines are a log: the last one stays true of its time.
    if (tp.window_shows && !station_is_remote_side()) show_link_health("");
    tp.window_shows = false;
}

void timed_paddle_cleared() { playout_drop(tp.playout); }

void timed_paddle_agreed(std::uint32_t agreed) {
    const bool on = (agreed & extension_timed_paddle) != 0;
    if (on && !tp.agreed) tp.agreed_us = clock_us();
    tp.agreed = on;
    tp.playing = on && station_is_remote_side();
    tp.datagrams = on && (agreed & extension_datagrams) != 0;
    datagram_path_agreed(tp.datagrams);
}

void timed_paddle_received(const std::uint8_t* packet, bool by_datagram) {
    if (!tp.agreed) return;
    const std::uint64_t now = clock_us();
    switch (packet[2]) {
    case extension_paddle_stamp:
        // Keying belongs to the ControlPoint's operator.
        if (tp.playing) take_stamp(packet, by_datagram, static_cast<std::int64_t>(now));
        break;
    case extension_clock_probe: {
        // Answered by the path it came by, with this station's clock.
        std::uint8_t payload[peer_payload_size];
        clock_answer_payload(ClockAnswer{clock_probe_read(packet), now}, payload);
        if (by_datagram) {
            std::uint8_t answer[peer_packet_size];
            peer_packet_build(answer, PEER_EXTENSION, extension_clock_answer, 0, payload);
            peer_datagram_send(answer);
        } else {
            peer_send(PEER_EXTENSION, extension_clock_answer, 0, payload);
        }
        break;
    }
    case extension_clock_answer: take_answer(packet, now); break;
    case extension_link_health:
        if (!station_is_remote_side() && !by_datagram) {
            const LinkHealth health = link_health_read(packet);
            tp.peer_says_datagrams = health.path == health_path_datagrams;
            show(health);
        }
        break;
    case extension_datagram_secret:
        if (!by_datagram) datagram_path_secret(packet);
        break;
    default: break;
    }
}

bool timed_paddle_send(std::uint8_t contacts) {
    if (!tp.agreed) return false;
    // Each change's stamp above the last, so the stamp names the change on either path.
    std::uint64_t stamp = clock_us();
    const std::uint64_t last = tp.last_stamp_us.load();
    if (stamp <= last) stamp = last + 1;
    tp.last_stamp_us = stamp;
    std::uint8_t payload[peer_payload_size];
    paddle_stamp_payload(PaddleStamp{contacts, stamp}, payload);
    if (tp.datagrams) {
        std::uint8_t packet[peer_packet_size];
        peer_packet_build(packet, PEER_EXTENSION, extension_paddle_stamp, 0, payload);
        peer_datagram_send_change(packet);
    }
    peer_send(PEER_EXTENSION, extension_paddle_stamp, 0, payload);
    return true;
}

void timed_paddle_play() {
    if (!tp.playing) return;
    if (!link_connected()) {
        playout_drop(tp.playout);  // what the link carried goes with it; the release follows
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(clock_us());
    std::uint8_t contacts = 0;
    while (playout_take(tp.playout, now, &contacts)) keying_door(Asker::peer, KeyingAsked::paddle, &contacts, 1);
}

bool timed_paddle_next_due(std::uint64_t* due_us) {
    std::int64_t due = 0;
    if (!tp.playing || !playout_next_due(tp.playout, &due)) return false;
    *due_us = due < 0 ? 0 : static_cast<std::uint64_t>(due);
    return true;
}

void timed_paddle_tick() {
    if (link_connected()) datagram_path_tick();
    if (!tp.playing || !link_connected()) return;
    timed_paddle_play();
    const std::uint64_t now = clock_us();
    std::uint8_t payload[peer_payload_size];
    const std::uint64_t every = now - tp.agreed_us < young_link_us ? probe_young_every_us : probe_every_us;
    if (now - tp.probed_us >= every) {
        tp.probed_us = now;
        clock_probe_payload(now, payload);
        send_both(extension_clock_probe, payload);
    }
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
        tp.shown_delay_us = tp.playout.delay_us;
        show(health);
    }
}

void link_health_text(const LinkHealth& h, bool long_form, const std::uint32_t* first, char* out, unsigned size) {
    const auto ms = [](std::uint32_t us) { return static_cast<double>(us) / 1000.0; };
    const bool said = h.path != health_path_unsaid;
    const bool by_datagram = h.path == health_path_datagrams;
    if (long_form) {
        int n = std::snprintf(out, size,
                              "RTT %.1f ms, jitter p50 %.1f ms, p99 %.1f ms, late %u, playout delay %.1f ms",
                              ms(h.rtt_us), ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late),
                              ms(h.delay_us));
        const auto more = [&](auto... args) {
            if (n >= 0 && static_cast<unsigned>(n) < size) n += std::snprintf(out + n, size - n, args...);
        };
        if (said) more(", contacts by %s", by_datagram ? "datagram" : "TCP");
        if (said && first != nullptr)
            more(" (first by datagram %u, by TCP %u)", static_cast<unsigned>(first[0]), static_cast<unsigned>(first[1]));
        if (said || h.dropped != 0) more(", dropped late %u", static_cast<unsigned>(h.dropped));
    } else if (said) {
        // The window's line is narrow: the path in front, the unit left out.
        std::snprintf(out, size, "%s  RTT %.1f  jitter %.1f/%.1f  late %u  delay %.1f", by_datagram ? "UDP" : "TCP",
                      ms(h.rtt_us), ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late),
                      ms(h.delay_us));
    } else {
        std::snprintf(out, size, "RTT %.1f  jitter %.1f/%.1f  late %u  delay %.1f ms", ms(h.rtt_us),
                      ms(h.jitter_p50_us), ms(h.jitter_p99_us), static_cast<unsigned>(h.late), ms(h.delay_us));
    }
}
