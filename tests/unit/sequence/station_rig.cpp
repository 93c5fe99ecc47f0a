#include "sequence/station_rig.h"

#include "sequence/setup_changes.h"

#include "station/console.h"
#include "station/station_state.h"
#include "station/console_start.h"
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
#include "peer/handshake_pool.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "station/link/link.h"
#include "peer/peer_link.h"
#include "station/relay.h"
#include "settings/settings.h"
#include "station/setup_form.h"
#include "settings/setup_ports.h"
#include "keyer/keyer_items.h"
#include "peer/paddle_stamp.h"
#include "peer/peer_auth.h"
#include "station/key_release.h"
#include "station/keyer_open.h"
#include "station/link/remote_safety.h"
#include "station/link/timed_paddle.h"
#include "windows/rules/keyer_replug_rules.h"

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
constexpr std::size_t read_most = 1000;   // one read of the station takes this much at most
constexpr std::int64_t us_per_ms = 1000;
// The station's timers: the link's short tick (while connected) and the keep-alive.
constexpr std::int64_t pace_us = link_pace_ms * us_per_ms;
constexpr std::int64_t keepalive_us = 2000 * us_per_ms;
// A RemoteSide's silence limits: ten seconds, or 0.8 s while keyed with quick release.
constexpr std::int64_t silence_us = 10000 * us_per_ms;
constexpr std::int64_t silence_keyed_us = 800 * us_per_ms;
// The longest the keyer reader waits between reads that fail (its back-off and one read).
constexpr std::int64_t reader_back_off_us = 260 * us_per_ms;
// The link key the rig's stations hold, and the wrong one a peer may hold.
LinkKey rig_key(std::uint8_t first) {
    LinkKey key{};
    for (std::size_t i = 0; i < 32; ++i) key.bytes[i] = static_cast<std::uint8_t>(first + 7 * i);
    key.size = 32;
    return key;
}
// Threaded: how long the test's thread lets the loops work before its next event. Only
// pacing: nothing is judged by it.
constexpr auto pace_limit = std::chrono::milliseconds(200);

// The keyer simulator and the watch are shared by the writer's, the reader's, the
// players' and the test's threads. Always the keyer lock first when both are taken.
std::mutex keyer_lock;
std::mutex watch_lock;

// The bytes of raw-bytes events still on the keyer's line lie in [raw_from, raw_to) from its
// front: a status among them is no keyer state's word.
void line_front_taken() {
    if (rig.raw_from != 0) --rig.raw_from;
    if (rig.raw_to != 0) --rig.raw_to;
}

// ---- what the station asks its keyer to key, watched ----

// The player whose step runs on this thread, and the watch's epoch when it started.
thread_local int player_token = 0;
thread_local unsigned player_epoch = 0;
// Stepped: what the player's step may hand over, by the message's own text read from plain
// text at its start (the item it offers again, or what its next character gives).
thread_local bool player_expects = false;
thread_local TokenOutput player_expected{};

void log_line(const std::string& line) {
    if (rig.log != nullptr) rig.log->push_back(line);
}

// The attachment's I/O fails: the device is gone, or its handle died with it and no new
// open has been made since.
bool io_dead() {
    if (rig.port_gone) return true;
    if (!rig.handle_dead) return false;
    std::lock_guard guard(fake_keyer.lock);
    return fake_keyer.opens == rig.dead_handle_opens;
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
    rig.watch.release_due(why, io_dead());
}

// The operator lets go (Tune off, Clear): judged like a duty, stepped only.
void operator_lets_go(Duty what) {
    if (rig.threaded) return;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    rig.watch.operator_lets_go(what, io_dead());
}

void link_end_due() {
    if (rig.threaded) return;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    rig.keyed_at_duty = keyer_keyed(rig.keyer);
    rig.watch.link_end_due(io_dead());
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
            if (player_expects) {
                ++rig.reach.message_texts_checked;
                const std::vector<std::uint8_t> item(bytes, bytes + n);
                const std::vector<std::uint8_t> text_gives(player_expected.bytes, player_expected.bytes + player_expected.count);
                if (item != text_gives)
                    w.fail(invariant_message_text, "a playing message handed [" + rig_hex(item) +
                                                       "] where its text, read from its start, gives [" +
                                                       rig_hex(text_gives) + "] (player " +
                                                       std::to_string(player_token) + ")");
            }
            w.player_fed(player_token, message_state.playing, "the keyer's queue");
            if (player_epoch == w.epoch) w.grant_queue();  // a message started since the duty
        } else {
            w.grant_queue();
        }
        break;
    case KeyingAsked::message_to_peer:
        if (player_token != 0) w.player_fed(player_token, message_state.playing, "the peer");
        return;
    case KeyingAsked::peer_item:
        ++rig.reach.peer_items;
        w.grant_queue();
        break;
    case KeyingAsked::tune_on: w.grant_tune(); return;
    case KeyingAsked::paddle:
        if (n > 0 && !rig.threaded) w.paddle_asked(bytes[0]);
        else w.grant_paddle();
        return;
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
    if (rig.fault == RigFault::stop_while_queueing) message_state.playing = 0;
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
    if (rig.keyer_mute || io_dead()) return false;
    std::lock_guard guard(fake_keyer.lock);
    if (rig.opening && keyer_link.attached == 0) {
        // What the keyer says before the port opens anew (a reattach's old attachment
        // ending) is purged by the open.
        if (fake_keyer.opens == rig.opens_at_attach) return false;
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
    while (rig.line_from_keyer.size() > 4096) {
        rig.line_from_keyer.pop_front();
        line_front_taken();
    }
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
    const bool dead = io_dead();
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.writes_fail = dead;  // a new open after the handle died works from here on
    }
    std::lock_guard keyer(keyer_lock);
    if (dead) {
        // The write fails: nothing reaches the keyer, and a drained item is lost.
        if (rig.phase == WriterPhase::drain_step) {
            std::lock_guard watch(watch_lock);
            rig.watch.item_drained(bytes);
        }
        return;
    }
    if (rig.fault == RigFault::put_back_lost && rig.phase == WriterPhase::request_pass && rig.pass_writes.empty() &&
        bytes == std::vector<std::uint8_t>{buf_ptt, switch_off})
        return;
    if (rig.phase == WriterPhase::request_pass) rig.pass_writes.push_back(bytes);
    const int dropped_before = rig.keyer.tally.dropped;
    const bool heard_all = !rig.threaded && rig.line_from_keyer.empty();
    keyer_sim::keyer_receive(rig.keyer, bytes);
    if (rig.fault == RigFault::ptt_off_taken_back && rig.phase == WriterPhase::drain_step && bytes.size() == 2 &&
        bytes[0] == buf_ptt && bytes[1] == switch_off)
        keyer_sim::keyer_receive(rig.keyer, cmd_backspace);
    collect_keyer_output();
    if (rig.log != nullptr) log_line("    keyer <- " + rig_hex(bytes));
    std::lock_guard watch(watch_lock);
    rig.watch.on_write(bytes, rig.phase, rig.pass_writes, rig.keyer);
    // (The request pass's own commands, a release's PTT-off among them, go out whatever
    // the keyer holds; only queued bytes wait for its hold to end.)
    if (rig.keyer.tally.dropped != dropped_before)
        rig.watch.keyer_dropped(bytes, rig.keyer.tally.dropped - dropped_before,
                                heard_all && rig.phase == WriterPhase::drain_step, rig.keyer);
}

// The one clock: the keyer's, and the station's clock_ms and clock_us read the same time.
void advance_keyer(std::int64_t us) {
    keyer_does([us](keyer_sim::Keyer& k) {
        keyer_sim::keyer_advance(k, us);
        std::lock_guard guard(fake_window.lock);
        fake_window.now_ms = static_cast<std::uint64_t>(k.now_us / us_per_ms);
        fake_window.now_extra_us = static_cast<std::uint64_t>(k.now_us % us_per_ms);
    });
}

std::int64_t now_us() {
    std::lock_guard keyer(keyer_lock);
    return rig.keyer.now_us;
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

bool remote_pins_stand();

void writer_turned() {
    if ((converse_link_stands() || remote_pins_stand()) && !io_dead() && rig.reader_faults == 0) rig.pins_turned = true;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    // The reader has read all the keyer said, and the writer has turned since.
    if (rig.line_from_keyer.empty()) rig.watch.program_caught_up(rig.keyer);
    rig.watch.writer_turned(rig.keyer);
}

// One turn of the writer loop: a wake-up runs the request pass, else one drain step when
// an item may go out, else it waits. The last turns of an attachment that a reattach ends
// are no turn after which a duty of the new one is judged.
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
    if (!rig.reattaching) writer_turned();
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
        rig.raw_from = rig.raw_to = 0;
        rig.reader_faults = 0;
        return;
    }
    // The reader's loop: reads that fail in a row are reported once; the first that works
    // again after any failed asks again for what the keyer may have missed, and reports
    // the port back when it had reported it failing.
    if (io_dead()) {
        if (++rig.reader_faults == keyer_port_faults_reported) keyer_report_port(false);
        return;
    }
    if (rig.reader_faults != 0) {
        {
            std::lock_guard watch(watch_lock);
            rig.watch.port_back();
        }
        // A release it asks again (one the port lost), the tune it lets go of among it, is
        // no one else's doing (a stranger's refusal meanwhile).
        const std::uint32_t releases = keyer_link.releases_asked;
        const std::uint8_t tune = keyer_link.tune_requested;
        keyer_port_works_again(rig.reader_faults >= keyer_port_faults_reported);
        rig.releases_before += keyer_link.releases_asked - releases;
        if (tune != 0 && keyer_link.tune_requested == 0) rig.tune_before = 0;
    }
    rig.reader_faults = 0;
    if (rig.line_from_keyer.empty()) return;
    const std::uint8_t byte = rig.line_from_keyer.front();
    rig.line_from_keyer.pop_front();
    const bool raw = rig.raw_from == 0 && rig.raw_to != 0;
    line_front_taken();
    if (rig.log != nullptr) log_line("    keyer -> " + rig_hex({byte}));
    keyer_take_byte(byte);
    if (const KeyerEvent read = keyer_classify(byte);
        read.kind == keyer_event_status && !keyer_pushbutton_report(read.value)) {
        std::lock_guard keyer(keyer_lock);
        std::lock_guard watch(watch_lock);
        rig.watch.program_read_status(raw, (keyer_link.last_status & status_break_in) != 0, rig.keyer);
    }
}

// The token decoder's state as one message reads its own text from its start.
struct TextReading {
    std::uint8_t state = 0, arg = 0, command = 0;
};

struct Playing {
    Player player;
    unsigned epoch;
    TextReading reading{};
};

// What the decoder gives for `character` from the reading's state (the program's own
// decoder, its state put aside meanwhile): the message's text as the text says it.
TokenOutput text_gives(TextReading& reading, std::uint8_t character) {
    const TextReading program{message_state.decoder.state, message_state.decoder.arg, message_state.decoder.command};
    message_state.decoder.state = reading.state;
    message_state.decoder.arg = reading.arg;
    message_state.decoder.command = reading.command;
    const TokenOutput out = token_decode(character);
    reading = {message_state.decoder.state, message_state.decoder.arg, message_state.decoder.command};
    message_state.decoder.state = program.state;
    message_state.decoder.arg = program.arg;
    message_state.decoder.command = program.command;
    return out;
}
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
    const bool playing_before = message_state.playing == p.player.token;
    // What this step may hand over, and the reading after it if it takes a character.
    const char* const cursor = p.player.cursor;
    TextReading next = p.reading;
    player_expects = true;
    if (p.player.waiting_count > 0)
        player_expected = {{p.player.waiting[0], p.player.waiting[1]}, p.player.waiting_count, nullptr};
    else if (cursor != p.player.end && *cursor != 0)
        player_expected = text_gives(next, upper_case(static_cast<std::uint8_t>(*cursor)));
    else
        player_expects = false;
    const PlayerStep step = message_sender_step(p.player);
    player_expects = false;
    if (p.player.cursor != cursor) p.reading = next;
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
        if (rig.fault == RigFault::message_in_a_token) {
            message_state.decoder.state = 2;  // the first digit of a [K token
            message_state.decoder.command = 0x19;
        }
    }
    // A thread always gets to run in the end: a stopped player ends at its next step.
    if (playing.size() <= 16) return;
    for (auto p = playing.begin(); p != playing.end();) {
        if (p->player.token != message_state.playing && step_player(*p) == PlayerStep::ended)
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
bool link_obeyed();
// A Converse link whose peer the station obeys (keyed: once proved) mutes the keyer.
bool converse_link_stands() {
    return !rig.threaded && connected() && role() == net_role_converse && keyer_link.attached != 0 && link_obeyed();
}
bool control_point() { return role() == net_role_control_point; }

bool pool_holds(NetSocket socket) {
    for (const HandshakeEntry& entry : peer_link.handshake_pool)
        if (entry.socket == socket) return true;
    return false;
}

// The peer's connection: at a keyed Server the socket the handshake pool holds while the
// peer proves the key, the link's once the pool handed it over (the same socket);
// elsewhere the link's. A stranger's or a wrong key's never leaves the pool.
NetSocket peer_socket() {
    if (rig.pool_socket != no_socket) {
        if (pool_holds(rig.pool_socket)) return rig.pool_socket;
        return connected() && peer_connection_socket() == rig.pool_socket ? rig.pool_socket : no_socket;
    }
    return connected() ? peer_connection_socket() : no_socket;
}

bool peer_stands() { return peer_socket() != no_socket; }

void link_fresh() {
    rig.fresh_socket = peer_socket();
    if (rig.fresh_socket == no_socket) rig.pool_socket = no_socket;
    rig.peer_stream.clear();
    rig.frames.clear();
    rig.stream_held = 0;
    rig.heard_us = now_us();
    rig.silence_due = false;
    rig.quick_agreed = rig.timed_agreed = false;
    rig.peer_proved = rig.peer_took_effect = rig.stream_broken = false;
    rig.peer_session = AuthSession{};
    rig.wire_read = 0;
    rig.contact_relayed = 0;
    rig.link_pins_set = false;
    rig.pins_turned = false;
}

// The station obeys what this connection carries: any link without a key, a keyed one
// once the peer proved the key (what came before took no effect).
bool link_obeyed() { return connected() && (!rig.keyed_link || rig.peer_proved); }

// A link that ended by itself (not by Close), seen as soon as it ends (a read, a tick): a
// RemoteSide lets go of the key, and a Converse station's muted outputs come back. A keyed
// connection on which nothing of the peer took effect ends with nothing let go that the
// station holds.
void link_watch() {
    const bool was = rig.link_was;
    rig.link_was = peer_stands();
    if (!was || rig.link_was) return;
    if (rig.keyed_link && !rig.peer_took_effect) {
        // Refused unproved (a stranger, a wrong key, one that never answers): nothing may
        // change. (A proved peer that sent nothing more leaves nothing of its own to let go;
        // a RemoteSide's silence rule still holds for it.)
        if (rig.peer_proved) {
            link_fresh();
            return;
        }
        ++rig.reach.strangers_refused;
        if (rig.fault == RigFault::refusal_releases) station_release_key();
        std::string changed;
        if (keyer_link.releases_asked != rig.releases_before) changed += " the key was released;";
        if (rig.tune_before != 0 && keyer_link.tune_requested == 0) changed += " the tune was switched off;";
        if (!changed.empty()) {
            std::lock_guard watch(watch_lock);
            rig.watch.broken(invariant_stranger,
                             "a keyed connection ended before anything of its peer took effect, and" + changed);
        }
    } else {
        const bool attached = keyer_link.attached != 0;
        if (attached && remote_side() && !rig.fell_silent) release_due("the RemoteSide's link was lost");
        if (attached && role() == net_role_converse) link_end_due();
        // A message started after the release (a pushbutton now that the link is gone) is new.
        for (Playing& p : playing)
            if (p.player.token == message_state.playing) p.epoch = watch_epoch();
    }
    link_fresh();
}

// A whole packet the station is about to read: what it asks of the watch before it runs
// (a Clear ends intents, a contact the peer holds is an intent), and what the rig learns.
void before_packet(const std::uint8_t* packet) {
    if (packet[0] != peer_magic || !link_obeyed()) return;
    const std::uint8_t code = packet[1], value = packet[2];
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    KeyUpWatch& w = rig.watch;
    if (code == PEER_CLEAR && keyer_link.attached != 0) {
        ++rig.reach.peer_clears;
        w.peer_clears(rig.port_gone || rig.handle_dead);
    }
    if (code == PEER_PADDLE && value != 0 && !control_point()) w.contact_arrives();
    if (code == PEER_LOAD_DEFAULTS && remote_side() && rig.remote_front) {
        rig.link_pins = packet[peer_payload_offset + reg_pin_config];
        rig.link_pins_set = true;
        rig.pins_turned = false;
    }
    if (code != PEER_EXTENSION) return;
    if (value == extension_announce) {
        ExtensionOffer offer{};
        if (!extension_announce_read(packet, &offer)) return;
        rig.quick_agreed = (offer.flags & extension_quick_release) != 0;
        const bool offered = control_point() || (remote_side() && rig.remote_front);
        rig.timed_agreed = offered && (offer.flags & extension_timed_paddle) != 0;
        if (rig.quick_agreed) ++rig.reach.quick_agreed;
    }
    if (value == extension_paddle_stamp && rig.timed_agreed && remote_side()) {
        ++rig.reach.stamps;
        const PaddleStamp stamp = paddle_stamp_read(packet);
        if (stamp.contacts != 0 && stamp.contacts <= 2) w.contact_arrives();
    }
}

// Any whole packet of a kind the station knows tells a RemoteSide that its link lives;
// at a keyed station any whole frame may (the rig counts the latest it could).
void after_frame(const std::uint8_t* packet) {
    if (packet == nullptr ? rig.keyed_link
                          : packet[0] == peer_magic && (peer_code_known(packet[1]) || packet[1] == PEER_EXTENSION))
        rig.heard_us = now_us();
}

// A read of `n` bytes of what the peer sent, cut where a packet (or, keyed, a frame) ends,
// so that the watch hears each one as the station does.
void arrive(std::size_t n) {
    if (n == 0 || n > rig.peer_stream.size()) n = rig.peer_stream.size();
    if (n > read_most) n = read_most;
    while (n > 0 && !rig.peer_stream.empty()) {
        const NetSocket socket = peer_socket();
        if (socket == no_socket) {
            rig.peer_stream.clear();
            rig.frames.clear();
            return;
        }
        std::size_t piece = n;
        std::uint8_t packet[peer_packet_size];
        bool whole = false, meaningful = true;
        if (rig.keyed_link && !rig.frames.empty()) {
            Rig::Frame& frame = rig.frames.front();
            if (frame.breaks) rig.stream_broken = true;
            if (piece > frame.left) piece = frame.left;
            whole = piece == frame.left;
            meaningful = frame.has_packet;
            std::memcpy(packet, frame.packet, sizeof packet);
        } else if (!rig.keyed_link) {
            if (piece > peer_packet_size - rig.stream_held) piece = peer_packet_size - rig.stream_held;
            for (std::size_t i = 0; i < piece; ++i) rig.packet_shadow[rig.stream_held + i] = rig.peer_stream[i];
            whole = rig.stream_held + piece == peer_packet_size;
            std::memcpy(packet, rig.packet_shadow, sizeof packet);
        }
        const bool sealed = rig.keyed_link && !rig.stream_broken && !rig.frames.empty() && rig.frames.front().sealed;
        if (whole && sealed) rig.peer_took_effect = true;
        if (whole && meaningful && (!rig.keyed_link || sealed)) before_packet(packet);
        const std::string chunk(rig.peer_stream.begin(), rig.peer_stream.begin() + static_cast<long>(piece));
        rig.peer_stream.erase(rig.peer_stream.begin(), rig.peer_stream.begin() + static_cast<long>(piece));
        if (rig.keyed_link && !rig.frames.empty()) {
            rig.frames.front().left -= piece;
            if (rig.frames.front().left == 0) rig.frames.pop_front();
        } else if (!rig.keyed_link) {
            rig.stream_held = whole ? 0 : rig.stream_held + piece;
        }
        n -= piece;
        fake_net.arrive(socket, chunk);
        on_socket_event(net_event_read);
        link_watch();
        if (whole && connected()) after_frame(meaningful ? packet : nullptr);
    }
}

// The peer sends bytes: a frame of the stream (keyed: the station reads records). At a
// keyed link anything but the handshake and sealed records breaks the stream: the station
// refuses it at the next record, and nothing after takes effect.
void peer_sends(const std::uint8_t* bytes, std::size_t n, const std::uint8_t* packet, bool sealed,
                bool handshake = false) {
    rig.peer_stream.insert(rig.peer_stream.end(), bytes, bytes + n);
    Rig::Frame frame{n, packet != nullptr, sealed, rig.keyed_link && !sealed && !handshake, {}};
    if (packet != nullptr) std::memcpy(frame.packet, packet, peer_packet_size);
    rig.frames.push_back(frame);
}

// A packet from the peer: sealed once the peer's side of a keyed link is open, as it is.
void peer_sends_packet(const std::uint8_t* packet, bool held) {
    if (rig.keyed_link && rig.peer_session.state == AuthState::open) {
        std::uint8_t record[auth_record_size];
        auth_seal(rig.peer_session, packet, record);
        peer_sends(record, sizeof record, packet, true);
    } else {
        peer_sends(packet, peer_packet_size, packet, false);
    }
    if (!held) arrive(0);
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
    peer_sends_packet(bytes, (p0 & 0x80) != 0);
}

// The Lonvar peer's extension packets: its announce, beats, stamped contact changes (made
// p2 ms before now on its clock, which the rig's equals), clock probes, link health.
void send_extension(const Event& e) {
    const std::uint8_t p0 = e.param(0), p1 = e.param(1), p2 = e.param(2);
    std::uint8_t payload[peer_payload_size] = {};
    std::uint8_t kind = extension_announce;
    switch (static_cast<ExtensionChoice>((p0 & 0x7F) % static_cast<unsigned>(ExtensionChoice::count))) {
    case ExtensionChoice::announce:
        extension_announce_payload({extension_version, static_cast<std::uint32_t>(p1 & 3)}, payload);
        break;
    case ExtensionChoice::beat:
        kind = extension_beat;
        extension_beat_payload((p1 & 1) != 0, payload);
        break;
    case ExtensionChoice::paddle_stamp: {
        kind = extension_paddle_stamp;
        const std::int64_t made = now_us() - static_cast<std::int64_t>(p2) * us_per_ms;
        paddle_stamp_payload(PaddleStamp{static_cast<std::uint8_t>(p1 % 3), static_cast<std::uint64_t>(made < 0 ? 0 : made)},
                             payload);
        break;
    }
    case ExtensionChoice::clock_probe:
        kind = extension_clock_probe;
        clock_probe_payload(static_cast<std::uint64_t>(now_us()), payload);
        break;
    default: {
        kind = extension_link_health;
        link_health_payload(LinkHealth{20000, 1000, 5000, 12000, p1}, payload);
        break;
    }
    }
    std::uint8_t bytes[peer_packet_size];
    peer_packet_build(bytes, PEER_EXTENSION, kind, 0, payload);
    peer_sends_packet(bytes, (p0 & 0x80) != 0);
}

// The peer reads what the station sent it since it last read: at a keyed link through its
// side of the handshake (its proof goes back as soon as the station's challenge is in),
// and the contact the station relays (PEER_PADDLE, or a timed change).
void peer_reads_wire() {
    const NetSocket socket = peer_socket();
    if (socket == no_socket) return;
    std::string wire;
    {
        std::lock_guard guard(fake_net.lock);
        wire = fake_net.wire[socket];
    }
    const auto look = [](const std::uint8_t* packet) {
        if (packet[0] != peer_magic) return;
        if (packet[1] == PEER_PADDLE) rig.contact_relayed = packet[2];
        if (packet[1] == PEER_EXTENSION && packet[2] == extension_paddle_stamp)
            rig.contact_relayed = paddle_stamp_read(packet).contacts;
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(wire.data());
    if (!rig.keyed_link) {
        while (rig.wire_read + peer_packet_size <= wire.size()) {
            look(bytes + rig.wire_read);
            rig.wire_read += peer_packet_size;
        }
        return;
    }
    while (rig.wire_read < wire.size()) {
        const AuthState state = rig.peer_session.state;
        if (state == AuthState::off || state == AuthState::failed) {
            rig.wire_read = wire.size();  // a stranger reads nothing of it
            return;
        }
        AuthOutput out;
        const std::size_t taken = auth_take(rig.peer_session, bytes + rig.wire_read, wire.size() - rig.wire_read, &out);
        rig.wire_read += taken;
        if (out.step == AuthStep::answer) {
            peer_sends(out.packet, peer_packet_size, nullptr, false, true);
            arrive(0);
            // The station has our proof: it opens now (a Server hands the connection from
            // its handshake pool to the link), or refuses a wrong key.
            if (rig.peer_kind == PeerKind::keyed && connected() && peer_connection_socket() == socket) {
                rig.peer_proved = true;
                ++rig.reach.keyed_links;
            }
            if (peer_socket() != socket) return;
            std::lock_guard guard(fake_net.lock);
            wire = fake_net.wire[socket];
            bytes = reinterpret_cast<const std::uint8_t*>(wire.data());
        }
        if (out.step == AuthStep::packet) look(out.packet);
        if (out.step == AuthStep::more || out.step == AuthStep::failed) return;
    }
}

// A keyed station's connection stands: the peer plays its part of the handshake as its
// kind says (a stranger sends plain packets only, a mute one nothing at all).
void peer_begins() {
    if (!rig.keyed_link || !peer_stands()) return;
    if (rig.peer_kind != PeerKind::keyed && rig.peer_kind != PeerKind::wrong_key) return;
    const std::uint8_t nonce[auth_nonce_size] = {0x5A, static_cast<std::uint8_t>(rig.next_client), 3, 4};
    std::uint8_t challenge[peer_packet_size];
    auth_begin(rig.peer_session, rig_key(rig.peer_kind == PeerKind::keyed ? 1 : 2), !server(), nonce, challenge);
    peer_sends(challenge, sizeof challenge, nullptr, false, true);
    arrive(0);
    peer_reads_wire();
}

// A station connects. The rig plays it while no connection of its peer stands; one that
// comes meanwhile is a second station, left to the station (at a keyed Server it waits in
// the handshake pool, saying nothing, until it is sent away).
void connect(std::uint8_t p0) {
    const bool fails = p0 % 8 == 7;
    const bool was_standing = peer_stands();
    if (!was_standing) {
        rig.peer_kind = static_cast<PeerKind>((p0 >> 3) & 3);
        rig.pool_socket = no_socket;
    }
    if (rig.link_listens) {
        const auto newcomer = static_cast<NetSocket>(rig.next_client);
        if (!fails) {
            std::lock_guard guard(fake_net.lock);
            fake_net.pending_accepts.push_back(static_cast<NetSocket>(rig.next_client++));
        }
        on_socket_event(net_event_accept);
        // A keyed Server takes the connection into its handshake pool, beside the link.
        if (!fails && !was_standing && pool_holds(newcomer)) rig.pool_socket = newcomer;
    } else if (rig.link_connects) {
        rig.link_connects = false;  // a connect completes once, or fails once
        on_socket_event(net_event_connect, fails ? net_error_other : net_ok);
    }
    if (!was_standing && peer_stands()) {
        link_fresh();
        rig.link_was = true;
        peer_begins();
    }
    link_watch();
}

void disconnect(int how) {
    const NetSocket socket = peer_socket();
    if (socket != no_socket) {
        std::lock_guard guard(fake_net.lock);
        if (how == 2)
            fake_net.receive_error[socket] = 10054;  // connection reset
        else
            fake_net.peer_closed[socket] = true;
    }
    on_socket_event(how == 0 ? net_event_close : net_event_read);
    link_watch();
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

// What the rig holds to be keyed at the station, for the quick release: what the program
// asked of the keyer and the keyer holds (tune, a contact, a PTT-on whose PTT-off has not
// reached it), once the writer has put on the line all it was asked (before that the
// keyer may still hold what the program has let go of). Under both locks.
bool keyed_for_quick_release(const keyer_sim::Keyer& k, bool writer_done) {
    return writer_done && (k.tune || k.peer_paddle != 0 || (k.ptt && rig.watch.ptt_written == 1));
}

// The RemoteSide's silence as the rig counts it, before each of the station's ticks (the
// same moments as the station's own looks, on the same clock): at its limit the release is
// due.
void silence_watch() {
    if (rig.threaded || !connected() || !remote_side() || rig.silence_due || keyer_link.attached == 0) return;
    // A keyed connection on which nothing of the peer took effect has nothing of its own to
    // let go (the station may still do so).
    if (rig.keyed_link && !rig.peer_took_effect) return;
    const bool writer_done = writer_idle();
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    const bool quick = rig.quick_agreed && keyed_for_quick_release(rig.keyer, writer_done);
    const std::int64_t silent = rig.keyer.now_us - rig.heard_us;
    if (silent < (quick ? silence_keyed_us : silence_us)) return;
    rig.silence_due = rig.fell_silent = true;
    if (quick) ++rig.reach.quick_releases;
    rig.keyed_at_duty = keyer_keyed(rig.keyer);
    rig.watch.release_due(quick ? "the RemoteSide's link fell silent for 0.8 s with quick release, keyed"
                                : "the RemoteSide's link fell silent",
                          io_dead());
}

int reattach();

// What a front end does on timer 1 besides the keep-alive: the Windows program tries a
// failing keyer's port by its spacing rules, lonvar-remote at every tick its device is there.
void reattach_tick() {
    if (rig.threaded) return;
    if (!station.keyer_port_failing) {
        rig.replug = {};
        return;
    }
    if (rig.remote_front) {
        if (!rig.port_gone) reattach();
        return;
    }
    if (keyer_replug_due(rig.replug, !rig.port_gone)) keyer_replug_tried(rig.replug, reattach() != 0);
}

void keepalive_tick() {
    ++rig.reach.keepalive_ticks;
    silence_watch();
    if (rig.fault == RigFault::silence_unheard) remote_packet_seen();
    link_keepalive_tick();
    reattach_tick();
}

void pace_tick() {
    ++rig.reach.pace_ticks;
    silence_watch();
    if (rig.fault == RigFault::silence_unheard) remote_packet_seen();
    link_pace_tick();
}

// The clock moves on `us` with the window thread free: the station's timers run at their
// times on the way (lonvar-remote's loop order: a timed change due, the keep-alive, the
// short tick), and the keyer keys meanwhile.
void advance_clock(std::int64_t us) {
    const std::int64_t target = now_us() + us;
    for (int guard = 0; guard < 100000 && !rig.ended; ++guard) {
        const std::int64_t now = now_us();
        // The front ends run the short tick while a link stands or a handshake is under way.
        if (!link_pace_wanted()) rig.next_pace_us = 0;
        else if (rig.next_pace_us == 0) rig.next_pace_us = now + pace_us;
        std::int64_t due = target;
        if (rig.next_pace_us != 0 && rig.next_pace_us < due) due = rig.next_pace_us;
        if (rig.next_keepalive_us < due) due = rig.next_keepalive_us;
        std::uint64_t play = 0;
        if (rig.remote_front && timed_paddle_next_due(&play) && static_cast<std::int64_t>(play) < due)
            due = static_cast<std::int64_t>(play) > now ? static_cast<std::int64_t>(play) : now;
        if (due > now) advance_keyer(due - now);
        if (rig.threaded) {
            // The loops run by themselves; of the timers only the keep-alive (the short
            // tick's work would only keep them from catching up).
            rig.next_pace_us = 0;
            pace();
        }
        if (rig.remote_front) timed_paddle_play();
        const std::int64_t at = now_us();
        // The reader backs off at most a quarter second between failed reads: once the port
        // has worked that long again, it has read and noticed (whatever else it has not read).
        if (!rig.threaded && keyer_link.reader_running != 0 && rig.reader_faults != 0 && !io_dead() &&
            at - rig.port_back_us >= reader_back_off_us)
            reader_turn();
        if (at >= rig.next_keepalive_us) {
            rig.next_keepalive_us += keepalive_us;
            keepalive_tick();
        }
        if (rig.next_pace_us != 0 && at >= rig.next_pace_us) {
            rig.next_pace_us = at + pace_us;
            if (link_pace_wanted()) pace_tick();
        }
        link_watch();
        if (at >= target) break;
    }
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
    view_show(Shown::speed, text);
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
    if (setup_enabled(form, SetupField::pot_lock)) form.pot_lock = (p0 & 0x20) != 0;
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

// Before the port opens for an attach (Open, or the reattach): the line is purged, so what
// the keyer said while no one listened is gone, and its answers go to the handshake.
void before_attach(std::uint8_t p0) {
    static constexpr keyer_sim::AttachFault faults[8] = {
        keyer_sim::AttachFault::none,          keyer_sim::AttachFault::none, keyer_sim::AttachFault::none,
        keyer_sim::AttachFault::none,          keyer_sim::AttachFault::none, keyer_sim::AttachFault::mute,
        keyer_sim::AttachFault::echo_mismatch, keyer_sim::AttachFault::no_version};
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.open_result = (p0 & 0x18) == 0x18 ? port_open_failed : 0;
        fake_keyer.handshake_replies.clear();
    }
    bool purged = !rig.line_from_keyer.empty();
    keyer_does([p0, &purged](keyer_sim::Keyer& k) {
        k.config.fault = faults[p0 & 7];
        purged = !keyer_sim::keyer_take_output(k).empty() || purged;
        keyer_sim::keyer_line_reset(k);
    });
    rig.line_from_keyer.clear();
    rig.raw_from = rig.raw_to = 0;
    {
        std::lock_guard keyer(keyer_lock);
        std::lock_guard watch(watch_lock);
        if (purged) rig.watch.keyer_words_lost(rig.keyer);
        // A fresh attachment believes the keyer does not hold; one that holds says so
        // again only when its hold changes.
        if ((keyer_sim::keyer_status_bits(rig.keyer) & keyer_sim::STATUS_HOLD) != 0) rig.watch.hold_unheard = true;
    }
    {
        std::lock_guard guard(fake_keyer.lock);
        rig.opens_at_attach = fake_keyer.opens;
    }
    rig.opening = true;
}

void after_attach() {
    rig.opening = false;
    keyer_does([](keyer_sim::Keyer& k) { k.config.fault = keyer_sim::AttachFault::none; });
    std::lock_guard guard(fake_keyer.lock);
    fake_keyer.open_result = 0;
}

void open_close(std::uint8_t p0) {
    const bool opening = station.keyer_online == 0 && station.peer_pending == 0 && station.peer_connected == 0 &&
                         !station.keyer_port_failing;
    if (opening)
        before_attach(p0);
    else if (keyer_link.attached != 0)
        release_due("Close");
    open_close_command();
    rig.opening = false;
    const bool link_held_open = station.peer_pending != 0 || station.peer_connected != 0;
    if (opening || !link_held_open) {
        rig.link_held = link_held_open;
        rig.link_role = net_role(settings.net_flags);
        rig.link_listens = link_held_open && server();
        rig.link_connects = link_held_open && !server();
    }
    after_attach();
}

// The front ends' reattach of a keyer whose device came back: the dead attachment ends,
// the port opens anew (the dead handle with it), and the keyer is attached and loaded.
// The release it makes first is the key's let-go, judged like any release.
int reattach() {
    ++rig.reach.reattaches;
    if (connected()) ++rig.reach.reattaches_linked;
    if (rig.log != nullptr) log_line("    the front end attaches the keyer again");
    if (keyer_link.attached != 0) {
        // The let-go guards against what the keyer held when it went; the link stands, and a
        // contact its peer holds (a timed change still waiting to play) is still its intent.
        const bool contact = rig.watch.paddle_intent;
        release_due("the keyer's reattach");
        std::lock_guard watch(watch_lock);
        rig.watch.paddle_intent = contact;
    }
    before_attach(0);
    rig.reattaching = true;
    const std::uint32_t releases = keyer_link.releases_asked;
    const std::uint8_t tune = keyer_link.tune_requested;
    const int back = keyer_reattach_for_station();
    rig.reattaching = false;
    // The reattach's own release, the tune it lets go of among it, is no one else's doing
    // (a stranger's refusal meanwhile).
    rig.releases_before += keyer_link.releases_asked - releases;
    if (tune != 0 && keyer_link.tune_requested == 0) rig.tune_before = 0;
    after_attach();
    if (rig.fault == RigFault::reattach_loads_stored) keyer_load_defaults(settings.keyer_defaults);
    {
        std::lock_guard watch(watch_lock);
        rig.watch.port_back();
    }
    rig.reader_faults = 0;
    rig.pins_turned = false;
    return back;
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

void port_gone(bool gone, bool handle_dies) {
    if (rig.port_gone && !gone) rig.port_back_us = now_us();
    rig.port_gone = gone;
    if (gone && handle_dies && !rig.threaded && !rig.handle_dead) {
        rig.handle_dead = true;
        std::lock_guard guard(fake_keyer.lock);
        rig.dead_handle_opens = fake_keyer.opens;
    }
    if (!gone && rig.handle_dead && !io_dead()) rig.handle_dead = false;
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.writes_fail = gone || (rig.handle_dead && fake_keyer.opens == rig.dead_handle_opens);
        if (rig.threaded) {
            fake_keyer.read_fault = gone;
            fake_keyer.changed.notify_all();
        }
    }
    if (gone) rig.pins_turned = false;
    if (!gone || rig.threaded) return;
    if (!rig.line_from_keyer.empty()) {
        // What the keyer said that the program had not read yet is gone with the port.
        std::lock_guard keyer(keyer_lock);
        std::lock_guard watch(watch_lock);
        rig.watch.keyer_words_lost(rig.keyer);
    }
    rig.line_from_keyer.clear();
    rig.raw_from = rig.raw_to = 0;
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
        if (keyer_link.reader_running != 0 && !io_dead() &&
            (!rig.line_from_keyer.empty() || rig.reader_faults != 0)) {
            reader_turn();
            busy = true;
        }
        if (!playing.empty()) {
            player_turn();
            busy = true;
        }
        if (busy) {
            advance_clock(3 * us_per_ms);
            continue;
        }
        std::int64_t next = 0;
        {
            std::lock_guard keyer(keyer_lock);
            const auto due = keyer_sim::keyer_next_event_us(rig.keyer);
            if (!due) break;
            next = *due - rig.keyer.now_us;
        }
        advance_clock(next);
    }
}

// Time passing: stepped, the loops turn as the event says; threaded, they run by
// themselves and the test's thread gives them time.
void time_passes(const Event& e) {
    const std::uint8_t p0 = e.param(0);
    if (e.op == Op::keyer_clock || e.op == Op::time_ms) {
        advance_clock(static_cast<std::int64_t>(e.op == Op::keyer_clock ? keyer_clock_ms(p0) : time_ms_of(p0)) * us_per_ms);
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

// A link that puts the keyer's pins in force stands with the keyer attached: a Converse
// link mutes them; at lonvar-remote the ControlPoint's block sets them.
bool remote_pins_stand() {
    return !rig.threaded && rig.remote_front && connected() && rig.link_pins_set && keyer_link.attached != 0;
}

void after_event(bool writer_is_idle) {
    const bool converse = converse_link_stands();
    const bool remote_pins = remote_pins_stand();
    if ((!converse && !remote_pins) || io_dead() || rig.reader_faults != 0)
        rig.pins_turned = false;  // (judged again once the program found the port working)
    else if (writer_is_idle)
        rig.pins_turned = true;
    std::lock_guard keyer(keyer_lock);
    std::lock_guard watch(watch_lock);
    // An idle writer with nothing left to read has nothing more to do about the keyer.
    if (writer_is_idle && rig.line_from_keyer.empty()) rig.watch.program_caught_up(rig.keyer);
    // Once the program has read the keyer's hold as it is, an overflow is the writer's again.
    rig.watch.program_heard_hold(rig.line_from_keyer.empty() && !rig.keyer_mute && !io_dead() &&
                                 ((keyer_link.last_status ^ keyer_sim::keyer_status_bits(rig.keyer)) & status_hold) == 0);
    rig.watch.program_believes_break_in(rig.line_from_keyer.empty() && !rig.keyer_mute && !io_dead(),
                                        (keyer_link.last_status & status_break_in) != 0, rig.keyer);
    rig.watch.after_event(rig.keyer, writer_is_idle, playing.size() + player_threads.size());
    if (rig.pins_turned && converse) rig.watch.check_converse_muted(rig.keyer);
    if (rig.pins_turned && remote_pins) rig.watch.check_link_pins(rig.link_pins, rig.keyer);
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

unsigned long& rig_reach_field(RigReach& r, int field) {
    unsigned long* const fields[rig_reach_fields] = {
        &r.runs,           &r.events,          &r.connected,         &r.keyer_keyed,        &r.releases,
        &r.released_keyed, &r.link_ends,       &r.message_items,     &r.peer_items,         &r.finals,
        &r.finals_keyed,   &r.pace_ticks,      &r.keepalive_ticks,   &r.reattaches,         &r.reattaches_linked,
        &r.keyed_links,    &r.strangers_refused, &r.quick_agreed,    &r.quick_releases,     &r.stamps,
        &r.peer_clears,    &r.relinks,         &r.signals,           &r.message_texts_checked};
    return *fields[field];
}

RigReach rig_reach_since(const RigReach& now, const RigReach& before) {
    RigReach since = now;
    for (int f = 0; f < rig_reach_fields; ++f)
        rig_reach_field(since, f) -= rig_reach_field(const_cast<RigReach&>(before), f);
    return since;
}

std::string rig_reach_text(const RigReach& r) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "reach: %lu events, %lu with a peer connected, %lu with the keyer keyed; %lu releases judged "
                  "(%lu of a keyed keyer), %lu Converse link ends; %lu message and %lu peer items queued\n"
                  "reach, the wider station: %lu short ticks, %lu keep-alive ticks; %lu keyer reattaches (%lu while "
                  "linked); %lu keyed links proved, %lu keyed connections ended unproved; %lu links with quick "
                  "release agreed, %lu quick releases due; %lu timed contact changes; %lu PEER_CLEARs obeyed; %lu "
                  "relinks, %lu stop signals; %lu message items held against their text\n",
                  r.events, r.connected, r.keyer_keyed, r.releases, r.released_keyed, r.link_ends, r.message_items,
                  r.peer_items, r.pace_ticks, r.keepalive_ticks, r.reattaches, r.reattaches_linked, r.keyed_links,
                  r.strangers_refused, r.quick_agreed, r.quick_releases, r.stamps, r.peer_clears, r.relinks,
                  r.signals, r.message_texts_checked);
    return text;
}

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
    rig.watch.landed = !threaded;  // threads have no "next turn": judged once, at the end
    rig.port_gone = rig.keyer_mute = rig.opening = false;
    rig.writer_running = rig.ended = rig.exit_unkeepable = rig.finished = false;
    rig.phase = WriterPhase::none;
    rig.pass_writes.clear();
    rig.line_from_keyer.clear();
    rig.raw_from = rig.raw_to = 0;
    rig.next_client = first_client;
    rig.link_listens = rig.link_connects = rig.link_held = false;
    rig.pins_turned = false;
    rig.reader_faults = 0;
    rig.handle_dead = false;
    rig.dead_handle_opens = 0;
    rig.replug = {};
    rig.next_pace_us = 0;
    rig.next_keepalive_us = keepalive_us;
    // Threaded runs keep to the console's station: the rest needs the stepped clock.
    rig.remote_front = !threaded && (shape[3] & shape_lonvar_remote) != 0;
    rig.keyed_link = !threaded && (shape[3] & shape_link_key) != 0;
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
    if (rig.remote_front) {
        // lonvar-remote as its main() sets it up: always a RemoteSide with its keyer, a Server
        // or a Client, listening everywhere, what a ControlPoint loads lasting for its link,
        // stamped contacts played out at an adapted delay.
        std::uint32_t mode = net_mode(settings.net_flags);
        if (mode == net_mode_off) mode = net_mode_server;
        settings.net_flags = (settings.net_flags & ~(net_role_mask | net_mode_mask | net_local_keyer_off)) |
                             net_role_remote_side | mode;
        station.peer_loads_last_for_link = true;
        station.timed_paddle.playout_offered = true;
        station.timed_paddle.fixed_delay_us = 0;
        peer_link.server_listens_everywhere = true;
    }
    if (rig.keyed_link) peer_link.key = rig_key(1);
    std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
    for (int n = 1; n <= message_count; ++n) {
        const int preset = n <= 3 ? (shape[1] >> (3 * (n - 1))) & 7 : (shape[2] >> (3 * (n - 4))) & 7;
        std::snprintf(settings.messages[n - 1], settings_text_size, "%s", message_presets[preset]);
    }
    std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "%s/lonvar.cfg", config_folder().c_str());

    station.pot_lock = (shape[0] & shape_pot_lock) ? 1 : 0;
    if (station.pot_lock != 0) settings.keyer_defaults.speed_wpm = 0;
    settings_state.setup_ports = {{1, 2, 3}, 3, 0};

    keyer_sim::KeyerConfig config;
    config.version = (shape[0] & shape_legacy_keyer) ? 19 : 23;
    if (shape[3] & shape_keyer_holds_early) {
        config.high_water = 8;  // a keyer that holds early: hold bits come often
        config.low_water = 4;
    }
    std::lock_guard keyer(keyer_lock);
    rig.keyer = keyer_sim::keyer_make(config);
    rig.heard_us = 0;
}

// The station reads what the peer sent while `reads` runs.
template <class Reads>
void peer_says(Reads reads) {
    rig.peer_speaks = true;
    reads();
    rig.peer_speaks = false;
}

// The operator's console and dialogs, which lonvar-remote has not.
bool console_op(Op op) {
    switch (op) {
    case Op::type_key:
    case Op::backspace:
    case Op::enter:
    case Op::tune:
    case Op::pause:
    case Op::clear:
    case Op::wpm_enter:
    case Op::speed_arrow:
    case Op::message_click:
    case Op::message_edit:
    case Op::message_text:
    case Op::exit:
    case Op::setup_done:
    case Op::setup_cancel:
    case Op::setup_fields: return true;
    default: return false;
    }
}

// lonvar-remote's loop opens a link that no longer stands again (its pause aside): a
// Server whose listening ended, a Client whose connect failed or whose connection dropped.
void relink() {
    if (connected() || keyer_link.attached == 0) return;
    const bool standing = link_standing();
    if (server() ? standing : standing && rig.link_connects) return;
    ++rig.reach.relinks;
    link_close();
    const bool open = link_open() != 0;
    rig.link_held = open;
    rig.link_role = net_role(settings.net_flags);
    rig.link_listens = open && server();
    rig.link_connects = open && !server();
}

void rig_apply(const Event& e) {
    if (rig.ended) return;  // after Exit nothing of the program runs any more
    rig.link_was = peer_stands();
    rig.releases_before = keyer_link.releases_asked;
    rig.tune_before = keyer_link.tune_requested;
    const bool was_connected = connected();
    const bool keyer_was_attached = keyer_link.attached != 0;
    const NetSocket connection_before = peer_connection_socket();
    bool landed_before = false;
    const unsigned epoch_before = watch_epoch(&landed_before);
    const std::uint8_t p0 = e.param(0);
    if (rig.log != nullptr) log_line(event_text(e));
    const ReleaseAsked release_before = release_asked();
    const std::uint8_t tune_before = keyer_link.tune_requested;
    const std::uint8_t contact_before = keyer_link.paddle_requested;

    // lonvar-remote has no console, no dialogs and no Exit: its operator is the ControlPoint.
    const Op op = rig.remote_front && console_op(e.op) ? Op::count : e.op;
    switch (op) {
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
        rig.exit_unkeepable = io_dead();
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
        const std::size_t on_line = rig.line_from_keyer.size();
        keyer_event(e);
        if (rig.raw_to == 0) rig.raw_from = on_line;
        rig.raw_to = rig.line_from_keyer.size();
        // Bytes of the test's own choosing: a status among them may say the keyer does not
        // hold when it does, and the program cannot know better.
        std::lock_guard watch(watch_lock);
        rig.watch.hold_unheard = true;
        break;
    }
    case Op::paddle_letters: keyer_event(e); break;
    case Op::keyer_mute: rig.keyer_mute = (p0 & 1) != 0; break;
    case Op::port_gone: port_gone((p0 & 1) != 0, (p0 & 2) != 0); break;
    case Op::connect: connect(p0); break;
    case Op::second_station:
        if (rig.link_listens) connect(0);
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
        if (e.size > 1) peer_sends(e.params + 1, e.size - 1, nullptr, false);
        break;
    case Op::arrive: peer_says([p0] { arrive(p0); }); break;
    case Op::keepalive:
        // Time passes up to the next tick of timer 1, as often as the event says.
        for (int tick = 0; tick < p0 % 8 + 1 && connected() == was_connected && !rig.ended; ++tick)
            advance_clock(rig.next_keepalive_us - now_us());
        break;
    case Op::extension: peer_says([&e] { send_extension(e); }); break;
    case Op::time_ms: time_passes(e); break;
    case Op::relink:
        if (rig.remote_front) relink();
        break;
    case Op::stop_signal:
        if (!rig.remote_front) break;
        // The loop ends on the signal and runs the Close action, then the process ends.
        ++rig.reach.signals;
        if (keyer_was_attached) release_due("a stop signal");
        rig.exit_unkeepable = io_dead();
        station_close();
        rig.ended = true;
        after_event(true);
        advance_keyer(60 * 1000 * us_per_ms);
        after_event(true);
        count_reach(epoch_before, landed_before);
        return;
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
    const bool a_clear = e.op == Op::clear || (e.op == Op::packet && packet_code_of(p0, e.param(2)) == PEER_CLEAR);
    if (rig.fault == RigFault::clear_keeps_contact && a_clear && contact_before != 0) keyer_send_paddle(contact_before);
    if (rig.fault == RigFault::hold_ignored) {
        keyer_link.last_status &= static_cast<std::uint8_t>(~status_hold);
        station.keyer_status_byte &= static_cast<std::uint8_t>(~status_hold);
    }

    if (io_dead()) {
        std::lock_guard watch(watch_lock);
        rig.watch.port_lost();
    }
    pick_up_players();
    peer_reads_wire();
    if (e.op != Op::open_close) link_watch();
    rig.fell_silent = false;
    if (connected() && (!was_connected || peer_connection_socket() != connection_before) &&
        peer_connection_socket() != rig.fresh_socket)
        link_fresh();
    // A ControlPoint relays a closed contact only while its keyer is there to report it.
    if (!rig.threaded && connected() && control_point() && link_obeyed() && rig.contact_relayed != 0 &&
        peer_link.torn == 0 && (station.keyer_port_failing || keyer_link.attached == 0)) {
        std::lock_guard watch(watch_lock);
        rig.watch.broken(invariant_relayed_contact,
                         "a ControlPoint whose keyer " +
                             std::string(keyer_link.attached == 0 ? "is closed" : "reports its port failing") +
                             " still holds the contact " + std::to_string(rig.contact_relayed) +
                             " closed at its peer");
    }
    after_event(!rig.threaded && writer_idle());
    count_reach(epoch_before, landed_before);
}

void rig_finish() {
    if (!rig.threaded || rig.finished) return;
    rig.finished = true;
    // The operator's last act: Close (after Exit the program is gone already). The port
    // and the keyer's voice are back, so the release can reach the keyer and be judged.
    port_gone(false, false);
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
    rig.raw_from = rig.raw_to = 0;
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
    message_state.playing = 0;
    message_state.decoder.state = 0;
    peer_link.key = LinkKey{};
    peer_auth_end();
    station.peer_loads_last_for_link = false;
    station.timed_paddle.playout_offered = false;
    peer_link.server_listens_everywhere = false;
}

}  // namespace station_sequence
