#include "sequence/station_rig.h"

#include "sequence/setup_changes.h"

#include "station/console.h"
#include "station/station_state.h"
#include "station/station.h"
#include "fakes/config_file_faults.h"
#include "fakes/fake_keyer_line.h"
#include "fakes/fake_keying_watch.h"
#include "fakes/fake_net.h"
#include "fakes/fake_sender_thread.h"
#include "fakes/fake_window.h"
#include "keyer/keyer.h"
#include "keyer/keyer_events.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_port.h"
#include "station/message_memories.h"
#include "messages/token_decoder.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "station/link.h"
#include "peer/peer_link.h"
#include "station/relay.h"
#include "resources/resource_ids.h"
#include "settings/settings.h"
#include "station/setup_form.h"
#include "settings/setup_ports.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace station_sequence {

Rig rig;

namespace {

constexpr NetSocket first_client = 1000;  // far from the sockets the fake makes (100 on)
constexpr int remote_silent_ticks = 5;    // about ten seconds of a silent link
constexpr std::size_t read_most = 1000;   // one read of the station takes this much at most
constexpr std::int64_t us_per_ms = 1000;
// Threaded: how long the test's thread lets the loops work before its next event. Only
// pacing: nothing is judged by it.
constexpr auto pace_limit = std::chrono::milliseconds(200);

// The keyer simulator and the watch are shared by the writer's, the reader's, the
// players' and the test's threads. Always the keyer lock first when both are taken.
std::mutex keyer_lock;
std::mutex watch_lock;

// ---- what the station asks its keyer to key, watched ----

// The player whose step runs on this thread, and the watch's epoch when it started.
thread_local int player_token = 0;
thread_local unsigned player_epoch = 0;

void log_line(const std::string& line) {
    if (rig.log != nullptr) rig.log->push_back(line);
}

bool keyer_keyed(const keyer_sim::Keyer& k) {
    return k.tune || k.ptt || k.peer_paddle != 0 || k.item_active || keyer_sim::keyer_key_down(k) ||
           keyer_sim::keyer_ptt_output(k);
}

// Duties are judged event by event only when stepped: threads have no "next turn".
void release_due(const char* why) {
    if (rig.threaded) return;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    rig.keyed_at_duty = keyer_keyed(rig.keyer);
    rig.watch.release_due(why, rig.port_gone);
}

// The operator lets go (Tune off, Clear): judged like a duty, stepped only.
void operator_lets_go(Duty what) {
    if (rig.threaded) return;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    rig.watch.operator_lets_go(what, rig.port_gone);
}

void link_end_due() {
    if (rig.threaded) return;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    rig.keyed_at_duty = keyer_keyed(rig.keyer);
    rig.watch.link_end_due(rig.port_gone);
}

// The look the station gives at each thing it asks the keyer to key (station/keying_watch.h):
// who asked (the operator, a player, the peer) is known only there. What was asked gives
// the keyer leave to key again after a duty; an item the queue took is followed to the
// line (stepped runs only: the producers take turns there, so the order of these looks is
// the queue's); a player may feed only while it is the one playing.
bool control_point();

void watch_keying(KeyingAsked what, const std::uint8_t* bytes, int n, int answer) {
    std::lock_guard watch(watch_lock);
    KeyUpWatch& w = rig.watch;
    // The roles give keying to the ControlPoint's operator: a ControlPoint's keyer keys
    // nothing its peer asks for (a RemoteSide's keyer does, and a Converse keyer, muted).
    const bool peer_asks = what == KeyingAsked::peer_item || what == KeyingAsked::paddle ||
                           (what == KeyingAsked::tune_on && rig.peer_speaks);
    if (peer_asks && !rig.threaded && control_point())
        w.fail(invariant_who_keys, std::string("a ControlPoint's keyer was asked to ") +
                                       (what == KeyingAsked::tune_on  ? "tune"
                                        : what == KeyingAsked::paddle ? "key the paddle state"
                                                                      : "queue an item") +
                                       " for its peer");
    switch (what) {
    case KeyingAsked::typed_key: w.grant_queue(); break;
    case KeyingAsked::message_item:
        if (player_token != 0) {
            ++rig.reach.message_items;
            w.player_fed(player_token, playing_message, "the keyer's queue");
            if (player_epoch == w.epoch) w.grant_queue();  // a message started since the duty
        } else {
            w.grant_queue();
        }
        break;
    case KeyingAsked::message_to_peer:
        if (player_token != 0) w.player_fed(player_token, playing_message, "the peer");
        return;
    case KeyingAsked::peer_item:
        ++rig.reach.peer_items;
        w.grant_queue();
        break;
    case KeyingAsked::tune_on: w.grant_tune(); return;
    case KeyingAsked::paddle: w.grant_paddle(); return;
    }
    if (rig.threaded) return;  // no item is followed: the producers stay free to race
    if (answer == 0) w.item_queued(bytes, n);
    if (what != KeyingAsked::message_item) return;
    // (Refused for want of room; with no keyer attached the item is not for it.)
    if (player_token != 0) w.player_offered(player_token, bytes, n, answer != keyer_queue_full);
    if (rig.fault == RigFault::argument_lost && answer == 0 && n == 2) {
        SendRing& ring = keyer_link.ring;
        ring.write_index = static_cast<std::uint8_t>((ring.write_index + send_ring_size - 1) % send_ring_size);
        ring.count = static_cast<std::uint8_t>(ring.count - 1);
    }
    if (rig.fault == RigFault::stop_while_queueing) playing_message = 0;
}

// What a release asks of the keyer's record, to take it back (RigFault::release_forgotten).
struct ReleaseAsked {
    std::uint8_t tune, pause, paddle;
    std::size_t paddles;
    std::uint8_t contacts[paddle_queue_size];
    std::uint32_t releases;
};

ReleaseAsked release_asked() {
    ReleaseAsked r{keyer_link.tune_requested, keyer_link.pause_requested, keyer_link.paddle_requested,
                   keyer_link.paddles.count, {}, keyer_link.releases_asked};
    std::memcpy(r.contacts, keyer_link.paddles.contacts, sizeof r.contacts);
    return r;
}

void take_back_release(const ReleaseAsked& before) {
    if (keyer_link.releases_asked == before.releases) return;
    keyer_link.tune_requested = before.tune;
    keyer_link.pause_requested = before.pause;
    keyer_link.paddle_requested = before.paddle;
    keyer_link.paddles.count = before.paddles;
    std::memcpy(keyer_link.paddles.contacts, before.contacts, sizeof before.contacts);
    keyer_link.releases_asked = before.releases;
}

// ---- the serial line ----

// What the keyer said goes to the handshake during Open, to the reader while the port
// is open, and nowhere while it is closed. Under the keyer lock.
bool pass_keyer_output(const std::vector<std::uint8_t>& out) {
    if (rig.keyer_mute || rig.port_gone) return false;
    std::lock_guard guard(fake_keyer.lock);
    if (rig.opening && keyer_link.attached == 0) {
        fake_keyer.handshake_replies.insert(fake_keyer.handshake_replies.end(), out.begin(), out.end());
        return true;
    }
    if (!fake_keyer.port_open) return false;  // no one listens on a closed port
    if (rig.threaded) {
        fake_keyer.incoming.insert(fake_keyer.incoming.end(), out.begin(), out.end());
        fake_keyer.changed.notify_all();
        return true;
    }
    rig.line_from_keyer.insert(rig.line_from_keyer.end(), out.begin(), out.end());
    // A keyer that talks on to a program that does not read loses what the port's buffer
    // cannot hold.
    if (rig.line_from_keyer.size() <= 4096) return true;
    while (rig.line_from_keyer.size() > 4096) rig.line_from_keyer.pop_front();
    return false;
}

void collect_keyer_output() {
    const std::vector<std::uint8_t> out = keyer_sim::keyer_take_output(rig.keyer);
    if (out.empty() || pass_keyer_output(out)) return;
    std::lock_guard watch(watch_lock);
    rig.watch.keyer_words_lost(rig.keyer);
}

template <class Change>
void keyer_does(Change change) {
    std::lock_guard keyer(keyer_lock);
    change(rig.keyer);
    collect_keyer_output();
}

void line_write(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard keyer(keyer_lock);
    if (rig.port_gone) {
        // The write fails: nothing reaches the keyer, and a drained item is lost.
        if (rig.phase == WriterPhase::drain_step) {
            std::lock_guard watch(watch_lock);
            rig.watch.item_drained(bytes);
        }
        return;
    }
    if (rig.phase == WriterPhase::request_pass) rig.pass_writes.push_back(bytes);
    const int dropped_before = rig.keyer.tally.dropped;
    const bool heard_all = !rig.threaded && rig.line_from_keyer.empty();
    keyer_sim::keyer_receive(rig.keyer, bytes);
    collect_keyer_output();
    if (rig.log != nullptr) log_line("    keyer <- " + rig_hex(bytes));
    std::lock_guard watch(watch_lock);
    rig.watch.on_write(bytes, rig.phase, rig.pass_writes, rig.keyer);
    if (rig.keyer.tally.dropped != dropped_before)
        rig.watch.keyer_dropped(bytes, rig.keyer.tally.dropped - dropped_before, heard_all, rig.keyer);
}

void advance_keyer(std::int64_t us) {
    keyer_does([us](keyer_sim::Keyer& k) { keyer_sim::keyer_advance(k, us); });
}

// ---- stepped: the writer, the reader and the players as events ----

bool take_wake() {
    std::lock_guard guard(fake_keyer.lock);
    const bool wake = fake_keyer.wake;
    fake_keyer.wake = false;
    fake_keyer.nudge = false;
    return wake;
}

bool wake_pending() {
    std::lock_guard guard(fake_keyer.lock);
    return fake_keyer.wake;
}

bool writer_idle() { return !rig.writer_running || rig.ended || (!wake_pending() && !keyer_drain_ready()); }

bool converse_link_stands();

void writer_turned() {
    if (converse_link_stands()) rig.converse_turned = true;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    // The reader has read all the keyer said, and the writer has turned since.
    if (rig.line_from_keyer.empty()) rig.watch.program_caught_up(rig.keyer);
    rig.watch.writer_turned(rig.keyer);
}

// One turn of the writer loop: a wake-up runs the request pass, else one drain step when
// an item may go out, else it waits.
void writer_turn() {
    if (!rig.writer_running || rig.ended) return;
    if (take_wake()) {
        rig.phase = WriterPhase::request_pass;
        rig.pass_writes.clear();
        const bool ended = keyer_request_pass();
        rig.phase = WriterPhase::none;
        if (ended) rig.writer_running = false;
        std::lock_guard watch(watch_lock);
        rig.watch.queue_changed_by_writer();
    } else if (keyer_drain_ready()) {
        rig.phase = WriterPhase::drain_step;
        keyer_drain_step();
        rig.phase = WriterPhase::none;
    } else {
        return;
    }
    writer_turned();
}

// Detach waits for the writer: it runs until host close is on the line.
void join_loops() {
    for (int turn = 0; turn < 8 && rig.writer_running; ++turn) writer_turn();
    rig.writer_running = false;
}

// A thread sleeps: time passes, and the writer turns meanwhile.
void pass_time(unsigned ms) {
    const unsigned turns = ms / 3 + 1;
    for (unsigned i = 0; i < turns && i < 64; ++i) writer_turn();
    advance_keyer(static_cast<std::int64_t>(ms < 2000 ? ms : 2000) * us_per_ms);
}

void reader_turn() {
    if (keyer_link.reader_running == 0 || rig.ended) {
        rig.line_from_keyer.clear();  // no one reads: the port is closed
        rig.reader_faults = 0;
        return;
    }
    // The reader's loop: reads that fail in a row are reported once; the first that works
    // again after any failed asks again for what the keyer may have missed, and reports
    // the port back when it had reported it failing.
    if (rig.port_gone) {
        if (++rig.reader_faults == keyer_port_faults_reported) keyer_report_port(false);
        return;
    }
    if (rig.reader_faults != 0) {
        {
            std::lock_guard watch(watch_lock);
            rig.watch.port_back();
        }
        keyer_port_works_again(rig.reader_faults >= keyer_port_faults_reported);
    }
    rig.reader_faults = 0;
    if (rig.line_from_keyer.empty()) return;
    const std::uint8_t byte = rig.line_from_keyer.front();
    rig.line_from_keyer.pop_front();
    if (rig.log != nullptr) log_line("    keyer -> " + rig_hex({byte}));
    keyer_take_byte(byte);
}

struct Playing {
    Player player;
    unsigned epoch;
};
std::vector<Playing> playing;           // stepped players that have not ended
std::vector<std::thread> player_threads;  // threaded players

void run_player(int token, unsigned epoch) {
    player_token = token;
    player_epoch = epoch;
    Player player = message_player(token);
    while (message_sender_step(player) != PlayerStep::ended) {
    }
    player_token = 0;
}

unsigned watch_epoch(bool* landed = nullptr) {
    std::lock_guard watch(watch_lock);
    if (landed != nullptr) *landed = rig.watch.landed;
    return rig.watch.epoch;
}

PlayerStep step_player(Playing& p) {
    player_token = p.player.token;
    player_epoch = p.epoch;
    const bool playing_before = playing_message == p.player.token;
    const PlayerStep step = message_sender_step(p.player);
    player_token = 0;
    if (step == PlayerStep::ended) {
        std::lock_guard watch(watch_lock);
        rig.watch.player_ended(p.player.token, playing_before);
    }
    return step;
}

void pick_up_players() {
    for (const int token : fake_sender_threads.take()) {
        if (rig.threaded)
            player_threads.emplace_back(run_player, token, watch_epoch());
        else
            playing.push_back({message_player(token), watch_epoch()});
    }
    // A thread always gets to run in the end: a stopped player ends at its next step.
    if (playing.size() <= 16) return;
    for (auto p = playing.begin(); p != playing.end();) {
        if (p->player.token != playing_message && step_player(*p) == PlayerStep::ended)
            p = playing.erase(p);
        else
            ++p;
    }
}

void player_turn() {
    if (rig.ended) return;
    pick_up_players();
    if (playing.empty()) return;
    if (step_player(playing.front()) == PlayerStep::ended) playing.erase(playing.begin());
}

// ---- threaded: the loops run by themselves ----

// Let the loops catch up before the next event: the reader has taken what the keyer
// sent, and the writer has nothing asked of it that it could do now.
void pace() {
    fake_keyer.wait_until(
        [] {
            const bool reader_done = keyer_link.reader_running == 0 ||
                                     fake_keyer.read_fault || (fake_keyer.incoming.empty() && !fake_keyer.handed_out);
            const bool writer_done = keyer_link.attached == 0 || (!fake_keyer.wake && !keyer_drain_ready());
            return reader_done && writer_done;
        },
        pace_limit);
}

// ---- the link ----

bool connected() { return station.peer_connected != 0; }
bool server() { return net_mode(settings.net_flags) == net_mode_server; }
std::uint32_t role() { return rig.link_held ? rig.link_role : net_role(settings.net_flags); }
bool remote_side() { return role() == net_role_remote_side; }
bool converse_link_stands() {
    return !rig.threaded && connected() && role() == net_role_converse && keyer_link.attached != 0;
}
bool control_point() { return role() == net_role_control_point; }

void link_fresh() {
    rig.peer_stream.clear();
    rig.stream_held = 0;
    rig.silent_ticks = 0;
}

// The rig's own view of the packets the station read: a whole packet with the magic byte
// and a known code counts as traffic.
void shadow_read(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (rig.stream_held < 2) rig.packet_head[rig.stream_held] = bytes[i];
        if (++rig.stream_held == peer_packet_size) {
            rig.stream_held = 0;
            if (rig.packet_head[0] == peer_magic &&
                (peer_code_known(rig.packet_head[1]) || rig.packet_head[1] == PEER_EXTENSION))
                rig.silent_ticks = 0;
        }
    }
}

void arrive(std::size_t n) {
    const NetSocket socket = peer_connection_socket();
    if (!connected() || socket == no_socket) {
        rig.peer_stream.clear();
        return;
    }
    if (n == 0 || n > rig.peer_stream.size()) n = rig.peer_stream.size();
    if (n > read_most) n = read_most;
    if (n == 0) return;
    const std::string chunk(rig.peer_stream.begin(), rig.peer_stream.begin() + static_cast<long>(n));
    rig.peer_stream.erase(rig.peer_stream.begin(), rig.peer_stream.begin() + static_cast<long>(n));
    fake_net.arrive(socket, chunk);
    on_socket_event(net_event_read);
    shadow_read(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
}

void send_packet(const Event& e) {
    const std::uint8_t p0 = e.param(0), value = e.param(1), p2 = e.param(2);
    std::uint8_t bytes[peer_packet_size];
    std::uint8_t payload[peer_payload_size];
    std::memcpy(payload, &settings.keyer_defaults, sizeof payload);
    if (p2 != 0)
        for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<std::uint8_t>(p2 * (i + 1) + i);
    const std::uint8_t code = packet_code_of(p0, p2);
    peer_packet_build(bytes, code, value, 0, payload);
    if ((p0 & 0x7F) % packet_code_choices == 16) bytes[0] = 0x5A;
    rig.peer_stream.insert(rig.peer_stream.end(), bytes, bytes + peer_packet_size);
    if ((p0 & 0x80) == 0) arrive(0);
}

void connect(bool fails) {
    if (rig.link_listens) {
        if (!fails) {
            std::lock_guard guard(fake_net.lock);
            fake_net.pending_accepts.push_back(static_cast<NetSocket>(rig.next_client++));
        }
        on_socket_event(net_event_accept);
    } else if (rig.link_connects) {
        rig.link_connects = false;  // a connect completes once, or fails once
        on_socket_event(net_event_connect, fails ? net_error_other : net_ok);
    }
}

void disconnect(int how) {
    const NetSocket socket = peer_connection_socket();
    if (socket != no_socket) {
        std::lock_guard guard(fake_net.lock);
        if (how == 2)
            fake_net.receive_error[socket] = 10054;  // connection reset
        else
            fake_net.peer_closed[socket] = true;
    }
    on_socket_event(how == 0 ? net_event_close : net_event_read);
}

void send_trouble(int how) {
    std::lock_guard guard(fake_net.lock);
    switch (how) {
    case 0: fake_net.send_takes.push_back(-1); break;
    case 1:
        fake_net.send_takes.push_back(7);  // part of a packet
        break;
    default:
        fake_net.send_takes.clear();
        break;
    }
}

// One tick of timer 1, and the RemoteSide's silence as the rig counts it: five ticks
// without a packet let go of the key and end the connection.
void keepalive_tick(bool keyer_attached) {
    const bool watching = connected() && remote_side();
    const bool was_connected = connected();
    {
        std::lock_guard guard(fake_window.lock);
        fake_window.now_ms += 2000;  // the station measures the silence on its clock
    }
    peer_keepalive_tick();
    if (watching && ++rig.silent_ticks == remote_silent_ticks) {
        rig.fell_silent = true;
        if (keyer_attached) release_due("the RemoteSide's link fell silent");
        return;
    }
    if (was_connected && !connected()) return;  // a torn link: the caller sees the link lost
    if (!watching || !connected()) rig.silent_ticks = 0;
}

// ---- the operator ----

// The editor's Save: the edit's whole text goes to editor_save, which keeps what the
// record holds. An edit holds no 0 byte, so the text ends at one.
void edit_message(const Event& e) {
    const std::size_t first = e.op == Op::message_text ? 3 : 2;
    std::string text;
    for (std::size_t i = first; i < e.size && e.params[i] != 0; ++i) text += static_cast<char>(e.params[i]);
    station.editor_message_number = e.param(0) % message_count + 1;
    char label[32];
    editor_init(label, sizeof label);
    editor_save(text.c_str());
}

void wpm_enter(std::uint8_t p0) {
    if (station.pot_lock != 0) return;  // the edit is disabled
    char text[16];
    std::snprintf(text, sizeof text, p0 < 200 ? "%u" : "x%u", static_cast<unsigned>(p0));
    window_set_text(IDC_WPM_EDIT, text);
    console_wpm_enter();
}

void setup(const Event& e, bool done) {
    setup_probe(setup_probe_first_three);
    SetupForm form;
    setup_open(form);
    if (!done) return;
    const std::uint8_t p0 = e.param(0), p1 = e.param(1), p2 = e.param(2), p3 = e.param(3);
    form.role = (p0 & 3) == 3 ? setup_no_selection : p0 & 3;
    const int net = (p0 >> 2) & 3;
    if (net < 3) {
        form.net_off = net == 0;
        form.net_client = net == 1;
        form.net_server = net == 2;
    }
    if (p0 & 0x10) form.keyer_on = !form.keyer_on;
    if (setup_enabled(form, IDC_SETUP_POT_LOCK)) form.pot_lock = (p0 & 0x20) != 0;
    form.serial_echo = (p0 & 0x40) != 0;
    form.paddle_echo = (p0 & 0x80) != 0;
    form.local_ptt = (p1 & 0x01) != 0;
    form.local_tone = (p1 & 0x02) != 0;
    form.local_port1 = (p1 & 0x04) != 0;
    form.local_port2 = (p1 & 0x08) != 0;
    form.remote_ptt = (p1 & 0x10) != 0;
    form.remote_tone = (p1 & 0x20) != 0;
    form.remote_port1 = (p1 & 0x40) != 0;
    form.remote_port2 = (p1 & 0x80) != 0;
    switch (p2 & 7) {
    case 1: std::snprintf(form.weight, sizeof form.weight, "5"); break;
    case 2: std::snprintf(form.max_wpm, sizeof form.max_wpm, "%s", form.min_wpm); break;
    case 3: std::snprintf(form.min_wpm, sizeof form.min_wpm, "2"); break;
    case 4:
        std::snprintf(form.min_wpm, sizeof form.min_wpm, "10");
        std::snprintf(form.max_wpm, sizeof form.max_wpm, "40");
        break;
    case 5: std::snprintf(form.weight, sizeof form.weight, "60"); break;
    default: break;
    }
    if (p2 & 0x08) form.address_override = !form.address_override;
    if (p2 & 0x10) form.letter_paddle = !form.letter_paddle;
    form.cw_mode = p3 % 7 == 6 ? setup_no_selection : p3 % 7;
    form.paddle_hang = (p3 >> 3) & 3;
    form.sidetone = (p3 >> 5) % 10;
    form.paddle_only = (p3 & 0x80) != 0;
    setup_done(form);
}

// The wide Setup: the probe finds the ports the event names, the operator changes the
// controls one by one as the dialog lets them (a disabled one stays as it is), then
// clicks Done or Cancel. What Done finds wrong it shows in boxes, and the dialog stays
// open until the operator cancels it.
void setup_fields(const Event& e) {
    const std::uint8_t p0 = e.param(0), probe = e.param(1);
    setup_probe(probe);
    SetupForm form;
    setup_open(form);
    for (std::size_t i = 0; i < p0 % 32u; ++i) {
        const std::uint8_t field = e.param(2 + 2 * i), value = e.param(3 + 2 * i);
        if (!setup_change_apply(form, field, value) && rig.log != nullptr)
            log_line("    not done (the control is disabled or its list empty): " +
                     setup_change_text(field, value, probe));
    }
    if (p0 & 0x20) return;
    const SetupDoneResult result = setup_done(form);
    if (rig.log == nullptr) return;
    for (int i = 0; i < result.message_count; ++i) log_line(std::string("    box: ") + result.messages[i].text);
}

void open_close(std::uint8_t p0) {
    const bool opening = station.keyer_online == 0 && station.peer_pending == 0 && station.peer_connected == 0;
    if (opening) {
        static constexpr keyer_sim::AttachFault faults[8] = {
            keyer_sim::AttachFault::none,          keyer_sim::AttachFault::none, keyer_sim::AttachFault::none,
            keyer_sim::AttachFault::none,          keyer_sim::AttachFault::none, keyer_sim::AttachFault::mute,
            keyer_sim::AttachFault::echo_mismatch, keyer_sim::AttachFault::no_version};
        {
            std::lock_guard guard(fake_keyer.lock);
            fake_keyer.open_result = (p0 & 0x18) == 0x18 ? port_open_failed : 0;
            fake_keyer.handshake_replies.clear();
        }
        // Opening purges the line: what the keyer said while no one listened is gone.
        bool purged = !rig.line_from_keyer.empty();
        keyer_does([p0, &purged](keyer_sim::Keyer& k) {
            k.config.fault = faults[p0 & 7];
            purged = !keyer_sim::keyer_take_output(k).empty() || purged;
            keyer_sim::keyer_line_reset(k);
        });
        rig.line_from_keyer.clear();
        if (purged) {
            std::lock_guard keyer(keyer_lock);
            std::lock_guard watch(watch_lock);
            rig.watch.keyer_words_lost(rig.keyer);
        }
        rig.opening = true;
    } else if (keyer_link.attached != 0) {
        release_due("Close");
    }
    open_close_command();
    rig.opening = false;
    const bool link_open = station.peer_pending != 0 || station.peer_connected != 0;
    if (opening || !link_open) {
        rig.link_held = link_open;
        rig.link_role = net_role(settings.net_flags);
        rig.link_listens = link_open && server();
        rig.link_connects = link_open && !server();
    }
    keyer_does([](keyer_sim::Keyer& k) { k.config.fault = keyer_sim::AttachFault::none; });
    std::lock_guard guard(fake_keyer.lock);
    fake_keyer.open_result = 0;
}

// ---- the keyer's operator ----

void keyer_event(const Event& e) {
    const std::uint8_t p0 = e.param(0);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < e.size; ++i) bytes.push_back(e.params[i]);
    keyer_does([&](keyer_sim::Keyer& k) {
        switch (e.op) {
        case Op::paddles: keyer_sim::keyer_set_paddles(k, p0 & 2, p0 & 1); break;
        case Op::pot: keyer_sim::keyer_move_pot(k, p0 % 64); break;
        case Op::pushbutton: keyer_sim::keyer_press_button(k, p0 % 4 + 1); break;
        case Op::pushbuttons_up: keyer_sim::keyer_release_buttons(k); break;
        case Op::break_in: keyer_sim::keyer_set_break_in(k, p0 & 1); break;
        case Op::hold: keyer_sim::keyer_set_hold(k, p0 & 1); break;
        case Op::wait: keyer_sim::keyer_set_wait(k, p0 & 1); break;
        case Op::keyer_bytes:
            if (!bytes.empty()) keyer_sim::keyer_send_raw(k, bytes);
            break;
        case Op::paddle_letters: keyer_sim::keyer_paddle_send(k, std::string(bytes.begin(), bytes.end())); break;
        default: break;
        }
    });
}

void port_gone(bool gone) {
    rig.port_gone = gone;
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.writes_fail = gone;
        if (rig.threaded) {
            fake_keyer.read_fault = gone;
            fake_keyer.changed.notify_all();
        }
    }
    if (!gone || rig.threaded) return;
    rig.line_from_keyer.clear();
    // The reader always waits in a read, and that read fails as the port goes.
    if (rig.reader_faults == 0) reader_turn();
}

void settle(std::uint8_t p0) {
    const int rounds = (p0 % 64 + 1) * 16;
    for (int round = 0; round < rounds; ++round) {
        pick_up_players();
        bool busy = false;
        if (rig.writer_running && !writer_idle()) {
            writer_turn();
            busy = true;
        }
        if (keyer_link.reader_running != 0 && !rig.port_gone &&
            (!rig.line_from_keyer.empty() || rig.reader_faults != 0)) {
            reader_turn();
            busy = true;
        }
        if (!playing.empty()) {
            player_turn();
            busy = true;
        }
        if (busy) {
            advance_keyer(3 * us_per_ms);
            continue;
        }
        std::int64_t next = 0;
        {
            std::lock_guard keyer(keyer_lock);
            const auto due = keyer_sim::keyer_next_event_us(rig.keyer);
            if (!due) break;
            next = *due - rig.keyer.now_us;
        }
        advance_keyer(next);
    }
}

// Time passing: stepped, the loops turn as the event says; threaded, they run by
// themselves and the test's thread gives them time.
void time_passes(const Event& e) {
    const std::uint8_t p0 = e.param(0);
    if (e.op == Op::keyer_clock) {
        advance_keyer(static_cast<std::int64_t>(keyer_clock_ms(p0)) * us_per_ms);
        return;
    }
    if (rig.threaded) {
        pace();
        return;
    }
    switch (e.op) {
    case Op::writer:
        for (int turn = 0; turn <= p0 % 16; ++turn) writer_turn();
        break;
    case Op::reader:
        for (int turn = 0; turn <= p0 % 16; ++turn) reader_turn();
        break;
    case Op::player:
        for (int turn = 0; turn <= p0 % 32; ++turn) player_turn();
        break;
    case Op::settle: settle(p0); break;
    default: break;
    }
}

void count_reach(unsigned epoch_before, bool landed_before) {
    RigReach& r = rig.reach;
    ++r.events;
    if (connected()) ++r.connected;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    if (keyer_keyed(rig.keyer)) ++r.keyer_keyed;
    const KeyUpWatch& w = rig.watch;
    const bool landed_now = w.landed && (w.epoch != epoch_before || !landed_before);
    if (!landed_now || w.unkeepable) return;
    if (w.duty == Duty::release) {
        ++r.releases;
        if (rig.keyed_at_duty) ++r.released_keyed;
    }
    if (w.duty == Duty::link_end) ++r.link_ends;
}

void after_event(bool writer_is_idle) {
    const bool converse = converse_link_stands();
    if (!converse) rig.converse_turned = rig.converse_port_lost = false;
    if (converse && rig.port_gone) rig.converse_port_lost = true;
    if (converse && writer_is_idle) rig.converse_turned = true;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    // An idle writer with nothing left to read has nothing more to do about the keyer.
    if (writer_is_idle && rig.line_from_keyer.empty()) rig.watch.program_caught_up(rig.keyer);
    rig.watch.after_event(rig.keyer, writer_is_idle, playing.size() + player_threads.size());
    if (converse && rig.converse_turned && !rig.converse_port_lost) rig.watch.check_converse_muted(rig.keyer);
}

// Close, Done and the editor's Save write the config file: into a folder of this process,
// in memory where the machine offers it (millions of runs write it).
std::string config_folder() {
    static std::string folder;
    if (folder.empty()) {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/lonvar-sequence-XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                folder = pattern;
                std::atexit([] {
                    for (const char* name : {"/lonvar.cfg", "/lonvar.cfg.new", "/lonvar.cfg.bad"})
                        std::remove((folder + name).c_str());
                    rmdir(folder.c_str());
                });
                break;
            }
        }
        if (folder.empty()) folder = "/tmp";
    }
    return folder;
}

void stop_players() {
    message_stop();
    for (std::thread& player : player_threads) player.join();
    player_threads.clear();
    playing.clear();
    fake_sender_threads.take();
}

}  // namespace

bool rig_violation(std::string* invariant, std::string* detail) {
    std::lock_guard watch(watch_lock);
    if (invariant != nullptr) *invariant = rig.watch.invariant;
    if (detail != nullptr) *detail = rig.watch.detail;
    return rig.watch.failed();
}

std::string rig_hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(hex);
    }
    return text;
}

void rig_start(const std::uint8_t* shape, bool threaded) {
    station_state_reset();
    fake_keying_watch.on_ask = watch_keying;
    ++rig.reach.runs;
    rig.threaded = threaded;
    rig.watch.reset();
    rig.watch.track_items = !threaded;
    rig.port_gone = rig.keyer_mute = rig.opening = false;
    rig.writer_running = rig.ended = rig.exit_unkeepable = rig.finished = false;
    rig.phase = WriterPhase::none;
    rig.pass_writes.clear();
    rig.line_from_keyer.clear();
    rig.next_client = first_client;
    rig.link_listens = rig.link_connects = rig.link_held = false;
    rig.converse_turned = rig.converse_port_lost = false;
    rig.reader_faults = 0;
    link_fresh();
    playing.clear();

    fake_window.reset();
    fake_keyer.reset();
    fake_keyer.after_write = line_write;
    if (!threaded) {
        fake_window.on_sleep = pass_time;
        fake_keyer.manual_loops = true;
        fake_keyer.start_loops = [] { rig.writer_running = true; };
        fake_keyer.join_loops = join_loops;
    }
    fake_net.reset();
    fake_net.names["shack"] = fake_host("shack", 127, 0, 0, 1);
    fake_sender_threads.reset();
    config_file_faults = {};

    static constexpr std::uint32_t roles[4] = {net_role_converse, net_role_control_point, net_role_remote_side,
                                               net_role_remote_side};
    static constexpr std::uint32_t modes[4] = {net_mode_off, net_mode_client, net_mode_server,
                                               net_mode_server | net_address_override};
    settings.net_flags = roles[shape[0] & 3] | modes[(shape[0] >> 2) & 3] |
                         ((shape[0] & shape_keyer_off) ? net_local_keyer_off : 0) |
                         ((shape[0] & shape_letter_paddle) ? net_letter_paddle : 0);
    std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
    for (int n = 1; n <= message_count; ++n) {
        const int preset = n <= 3 ? (shape[1] >> (3 * (n - 1))) & 7 : (shape[2] >> (3 * (n - 4))) & 7;
        std::snprintf(settings.messages[n - 1], settings_text_size, "%s", message_presets[preset]);
    }
    std::snprintf(config_path, sizeof config_path, "%s/lonvar.cfg", config_folder().c_str());

    station.pot_lock = (shape[0] & shape_pot_lock) ? 1 : 0;
    if (station.pot_lock != 0) settings.keyer_defaults.speed_wpm = 0;
    setup_port_numbers = {{1, 2, 3}, 3, 0};

    keyer_sim::KeyerConfig config;
    config.version = (shape[0] & shape_legacy_keyer) ? 19 : 23;
    if (shape[3] & 1) {
        config.high_water = 8;  // a keyer that holds early: hold bits come often
        config.low_water = 4;
    }
    std::lock_guard keyer(keyer_lock);
    rig.keyer = keyer_sim::keyer_make(config);
}

void rig_apply(const Event& e) {
    if (rig.ended) return;  // after Exit nothing of the program runs any more
    const bool was_connected = connected();
    const bool keyer_was_attached = keyer_link.attached != 0;
    const NetSocket connection_before = peer_connection_socket();
    bool landed_before = false;
    const unsigned epoch_before = watch_epoch(&landed_before);
    const std::uint8_t p0 = e.param(0);
    if (rig.log != nullptr) log_line(event_text(e));
    const ReleaseAsked release_before = release_asked();
    const std::uint8_t tune_before = keyer_link.tune_requested;

    switch (e.op) {
    case Op::type_key: console_char(p0); break;
    case Op::backspace: console_char(8); break;
    case Op::enter: console_char(13); break;
    case Op::tune:
        // Off when it was on, and always while linked elsewhere than at a ControlPoint.
        if (keyer_was_attached && (station.tune_on != 0 || (connected() && !control_point())))
            operator_lets_go(Duty::tune_off);
        console_tune();
        break;
    case Op::pause: console_pause(); break;
    case Op::clear:
        if (keyer_was_attached) operator_lets_go(Duty::clear);
        console_clear();
        break;
    case Op::wpm_enter: wpm_enter(p0); break;
    case Op::speed_arrow: console_speed_arrow(p0 % 3 == 2 ? 8u : p0 % 3u); break;
    case Op::message_click: message_click(p0 % 6 + 1); break;
    case Op::message_edit:
    case Op::message_text: edit_message(e); break;
    case Op::open_close: open_close(p0); break;
    case Op::exit:
        if (keyer_was_attached) release_due("Exit");
        rig.exit_unkeepable = rig.port_gone;
        station_exit();
        // The program ends with the dialog; the keyer goes on alone for a minute.
        rig.ended = true;
        if (rig.threaded) return;  // rig_finish judges what is left
        after_event(true);
        advance_keyer(60 * 1000 * us_per_ms);
        after_event(true);
        count_reach(epoch_before, landed_before);
        return;
    case Op::setup_done: setup(e, true); break;
    case Op::setup_cancel: setup(e, false); break;
    case Op::setup_fields: setup_fields(e); break;
    case Op::paddles:
    case Op::pot:
    case Op::pushbutton:
    case Op::pushbuttons_up:
    case Op::break_in:
    case Op::hold:
    case Op::wait:
    case Op::keyer_bytes: {
        keyer_event(e);
        // Bytes of the test's own choosing: a status among them may say the keyer does not
        // hold when it does, and the program cannot know better.
        std::lock_guard watch(watch_lock);
        rig.watch.hold_unheard = true;
        break;
    }
    case Op::paddle_letters: keyer_event(e); break;
    case Op::keyer_mute: rig.keyer_mute = (p0 & 1) != 0; break;
    case Op::port_gone: port_gone((p0 & 1) != 0); break;
    case Op::connect: connect(p0 % 8 == 7); break;
    case Op::second_station:
        if (rig.link_listens) connect(false);
        break;
    case Op::disconnect: disconnect(p0 % 3); break;
    case Op::packet:
        rig.peer_speaks = true;
        send_packet(e);
        if (rig.fault == RigFault::control_point_obeys && control_point() && connected() &&
            packet_code_of(p0, e.param(2)) == PEER_TUNE && e.param(1) != 0) {
            keyer_set_tune(1);
            keying_asked(KeyingAsked::tune_on, nullptr, 0, 0);
        }
        rig.peer_speaks = false;
        break;
    case Op::packet_bytes:
        if (e.size > 1) rig.peer_stream.insert(rig.peer_stream.end(), e.params + 1, e.params + e.size);
        break;
    case Op::arrive:
        rig.peer_speaks = true;
        arrive(p0);
        rig.peer_speaks = false;
        break;
    case Op::keepalive:
        for (int tick = 0; tick < p0 % 8 + 1 && connected() == was_connected; ++tick) keepalive_tick(keyer_was_attached);
        break;
    case Op::send_trouble: send_trouble(p0 % 3); break;
    case Op::writer:
    case Op::reader:
    case Op::player:
    case Op::keyer_clock:
    case Op::settle: time_passes(e); break;
    case Op::count: break;
    }

    if (rig.fault == RigFault::release_forgotten && e.op != Op::open_close && e.op != Op::exit) take_back_release(release_before);
    if (rig.fault == RigFault::tune_off_lost && (e.op == Op::tune || e.op == Op::clear) && tune_before != 0)
        keyer_link.tune_requested = tune_before;
    if (rig.fault == RigFault::stored_block_loaded && keyer_link.load_pending != 0)
        keyer_load_defaults(settings.keyer_defaults);
    if (rig.fault == RigFault::hold_ignored) {
        keyer_link.last_status &= static_cast<std::uint8_t>(~status_hold);
        station.keyer_status_byte &= static_cast<std::uint8_t>(~status_hold);
    }

    if (rig.port_gone) {
        std::lock_guard watch(watch_lock);
        rig.watch.port_lost();
    }
    pick_up_players();
    // A link that ended by itself (not by Close): a RemoteSide lets go of the key, and a
    // Converse station's muted outputs come back.
    if (was_connected && !connected() && e.op != Op::open_close) {
        link_fresh();
        if (keyer_was_attached && remote_side() && !rig.fell_silent) release_due("the RemoteSide's link was lost");
        if (keyer_was_attached && role() == net_role_converse) link_end_due();
    }
    rig.fell_silent = false;
    if (connected() && (!was_connected || peer_connection_socket() != connection_before)) link_fresh();
    after_event(!rig.threaded && writer_idle());
    count_reach(epoch_before, landed_before);
}

void rig_finish() {
    if (!rig.threaded || rig.finished) return;
    rig.finished = true;
    // The operator's last act: Close (after Exit the program is gone already). The port
    // and the keyer's voice are back, so the release can reach the keyer and be judged.
    port_gone(false);
    rig.keyer_mute = false;
    pace();
    const bool attached = keyer_link.attached != 0;
    if (attached) {
        std::lock_guard keyer(keyer_lock);
        ++rig.reach.finals;
        if (keyer_keyed(rig.keyer)) ++rig.reach.finals_keyed;
    }
    if (!rig.ended && attached) station_close();
    // Exit waits a while for the writer; on a loaded machine it may still be on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rig.ended && attached && keyer_link.releases_written != keyer_link.releases_asked &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (attached && !(rig.ended && rig.exit_unkeepable)) {
        std::lock_guard keyer(keyer_lock);
        std::lock_guard watch(watch_lock);
        rig.watch.judge_final(rig.ended ? "Exit" : "Close at the end", rig.keyer);
    }
    stop_players();
    if (keyer_link.attached != 0) keyer_detach();  // Exit left the loops running
}

void rig_stop() {
    rig_finish();
    stop_players();
    fake_keying_watch.reset();
    // The station at rest again, for whatever test runs next in this process, and what
    // the run allocated freed within it (so a fuzzer that counts allocations per run
    // sees no leak where there is none).
    {
        std::lock_guard keyer(keyer_lock);
        rig.keyer = keyer_sim::Keyer{};
    }
    {
        std::lock_guard watch(watch_lock);
        rig.watch.reset();
    }
    std::vector<std::vector<std::uint8_t>>().swap(rig.pass_writes);
    std::deque<std::uint8_t>().swap(rig.line_from_keyer);
    std::deque<std::uint8_t>().swap(rig.peer_stream);
    std::vector<Playing>().swap(playing);
    fake_keyer.reset();
    fake_window.reset();
    fake_net.reset();
    fake_sender_threads.reset();
    station.peer_connected = 0;
    station.peer_pending = 0;
    station.keyer_online = 0;
    station.keyer_status_byte = 0;
    station.pot_lock = 0;
    peer_link.link_socket = no_socket;
    peer_link.client_socket = no_socket;
    peer_link.library_held = false;
    playing_message = 0;
    token_state = 0;
}

}  // namespace station_sequence
