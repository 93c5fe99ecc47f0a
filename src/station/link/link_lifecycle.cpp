// The link after Open: socket notifications, the keep-alive tick and the teardowns.
#include "station/link/link.h"

#include "station/station_state.h"
#include "station/station_role.h"
#include "station/clock.h"
#include "station/view.h"
#include "peer/dotted_address.h"
#include "peer/peer_auth.h"
#include "peer/peer_events.h"
#include "peer/peer_link.h"
#include "station/link/auth_throttle.h"
#include "station/link/datagram_path.h"
#include "station/link/link_operator.h"
#include "station/link/link_pace.h"
#include "station/link/link_pool.h"
#include "station/link/link_steps.h"
#include "station/link/refusal_log.h"
#include "station/link/remote_safety.h"
#include "station/link/stall_release.h"
#include "station/relay.h"
#include "station/link/link_keyer.h"
#include "station/tx_record.h"
#include "settings/settings_record.h"

#include <cstdio>

namespace {

// On a close notice the last packets may still wait in the socket: read them first,
// this many reads at most.
constexpr int close_drain_reads = 64;

bool server() { return net_mode(peer_link_flags()) == net_mode_server; }

void log(const char* text) { log_append(text); }

void release_library() {
    if (!peer_link.library_held) return;
    net_cleanup();
    peer_link.library_held = false;
}

}  // namespace

void link_log_refusal(std::uint32_t address, const char* why) {
    if (!refusal_log_take(station.unauthenticated_refusals, clock_ms())) return;
    char dotted[16];
    dotted_address_format(address, dotted, sizeof dotted);
    char text[160];
    std::snprintf(text, sizeof text, "\r\nLink refused %s: %s", dotted, why);
    log(text);
}

void link_log_second_station() {
    if (refusal_log_take(station.second_station_refusals, clock_ms())) log("\r\nA second station was refused");
}

void link_accept_failed() {
    const NetFailure reason = net_last_failure();
    // Nothing to accept (the caller gave up before we answered) is no failure.
    if (reason.error == net_error_would_block) return;
    station.peer_pending = 0;
    char text[48];
    std::snprintf(text, sizeof text, "\r\naccept failed: %s", reason.code);
    log(text);
    peer_close_socket(peer_link.link_socket);
    release_library();
}

void link_connection_starts() {
    peer_link.receiver.count = 0;
    peer_link.torn = 0;
    peer_link.chars_sent = 0;
    station.peer_busy = 0;  // a hold the last peer reported says nothing of this one
    link_started();
    remote_packet_seen();
    link_pace_starts();
}

namespace {

void refuse_unauthenticated(const char* why);

// The connection has ended (closed by the peer, failed, or torn by a send).
void connection_lost() {
    if (station.peer_connected == 0) return;
    show_link_status("Connection Closed");
    station.peer_connected = 0;
    station.peer_busy = 0;
    peer_link.receiver.count = 0;
    // A keyed connection on which no packet of the peer took effect keyed nothing: there
    // is nothing to let go, and a refused station puts not one byte on the keyer's line.
    const bool peer_obeyed = !peer_auth_keyed() || peer_link.auth_obeyed != 0;
    peer_auth_end();
    link_operator_unlinked();
    if (peer_obeyed) remote_link_lost();
    link_ended(peer_obeyed);
    if (server()) {
        // The listening socket stays registered: the next station is accepted as before.
        peer_close_socket(peer_link.client_socket);
        station.peer_pending = 1;
    }
}

}  // namespace

// A link silent past its limit is over: its peer is gone (or never meant to talk), and
// the connection is closed so that the operator can come back at once.
void link_end_silent_connection() { link_end_connection("\r\nLink silent: connection closed"); }

void link_end_connection(const char* log_text) {
    log(log_text);
    // A Client keeps its socket until Close, but the connection itself ends now: the
    // peer, if it is still there, learns it at once and can take a new one.
    if (!server() && peer_link.link_socket != no_socket) net_shut_down(peer_link.link_socket);
    connection_lost();
}

// A Server lets a newcomer take the linked station's place then, whatever this station's
// own watch does.
bool link_silent_past_end() {
    const std::uint64_t limit = link_end_limit_ms();
    return link_silent_ms() >= (limit != 0 ? limit : silence_limit_ms);
}

namespace {

void on_accept() {
    if (!server() || peer_link.link_socket == no_socket) return;
    if (peer_auth_keyed()) {
        // Keyed: every station proves the key beside the link first.
        link_pool_accept();
        return;
    }
    if (peer_link.client_socket != no_socket && link_silent_past_end()) {
        // The station that holds the link has been silent past the limit: a peer whose
        // machine or network went away without a word. The newcomer takes its place.
        remote_silence_watch();
        link_end_silent_connection();
    }
    if (peer_link.client_socket != no_socket) {
        // One peer at a time: a second station is let in and sent away at once.
        const NetSocket second = net_accept(peer_link.link_socket);
        if (second != no_socket) {
            net_close(second);
            link_log_second_station();
        }
        return;
    }
    log("\r\nAccepting Request....");
    const NetSocket accepted = net_accept(peer_link.link_socket);
    if (accepted == no_socket) {
        link_accept_failed();
        return;
    }
    {
        PeerSendGuard guard;
        peer_link.client_socket = accepted;
    }
    link_connection_starts();
    show_link_status("Connected to Client.");
    station.peer_connected = 1;
    link_push_defaults();
    station.peer_pending = 0;
    link_pace_announce();
}

// A Client's keyed connection stands: nothing but our challenge goes out, and nothing the
// Server sends takes effect, until it has proved the key.
void handshake_starts(std::uint32_t address) {
    link_connection_starts();
    station.handshake.started_ms = clock_ms();
    station.handshake.address = address;
    show_link_status(proving_key_text);
    station.peer_connected = 1;
    if (!peer_auth_start(false)) refuse_unauthenticated("the handshake could not start");
}

void client_opening();

void on_connect(NetError error) {
    if (server() || peer_link.link_socket == no_socket || station.peer_connected != 0) return;
    if (error != net_ok) {
        show_link_status("Failed to connect");
        peer_close_socket(peer_link.link_socket);
        release_library();
        return;  // peer_pending stays set: Close finds the link open
    }
    log("\r\n---End Connect Log----------------\r\n");
    if (peer_auth_keyed()) {
        handshake_starts(peer_link.link_address);
        return;
    }
    link_connection_starts();
    show_link_status("Connected to server.");
    station.peer_connected = 1;
    client_opening();
}

// A Client's opening packets, once the link stands (and, keyed, once the Server proved it).
void client_opening() {
    peer_send(PEER_PAUSE, station.pause_on, 0, nullptr);
    peer_send(PEER_HELLO, 0, 0, nullptr);
    link_push_defaults();
    sleep_ms(250);
    if (station.pot_lock != 0) peer_send(PEER_SPEED, station.pot_speed, 0, nullptr);
    link_pace_announce();
}

// A keyed peer that has not proved the key within the limit is refused: an unproved
// connection holds the link a few seconds at most.
bool handshake_overdue() {
    if (!peer_auth_keyed() || station.peer_connected == 0 || peer_auth_open()) return false;
    if (clock_ms() - station.handshake.started_ms < auth_handshake_limit_ms) return false;
    refuse_unauthenticated("did not prove the link key in time");
    return true;
}

void refuse_unauthenticated(const char* why) {
    if (station.peer_connected == 0) return;
    if (!peer_link.auth_proved && server())
        auth_throttle_failed(station.auth_throttle, station.handshake.address, clock_ms());
    link_log_refusal(station.handshake.address, why);
    if (!server() && peer_link.link_socket != no_socket) net_shut_down(peer_link.link_socket);
    connection_lost();
}

// A RemoteSide whose link is silent past its limit lets go of the key; a link silent past
// the end limit is ended; true when it was. Also before a read: what a stalled peer sent
// in one late burst must not be keyed after the moment the key was due to be let go.
bool silence_ends_connection() {
    const bool released = remote_silence_watch();
    link_silence_shown();
    const std::uint64_t limit = link_end_limit_ms();
    const bool ends = (released && !stall_release_agreed()) || (limit != 0 && link_silent_ms() >= limit);
    if (!ends || !link_connected()) return false;
    link_end_silent_connection();
    return true;
}

void on_read() {
    link_pool_service();
    if (station.peer_connected == 0 || silence_ends_connection()) return;
    if (peer_receive_step() == PeerRead::closed) connection_lost();
}

void on_close() {
    link_pool_service();
    if (station.peer_connected == 0) return;
    for (int read = 0; read < close_drain_reads; ++read) {
        switch (peer_receive_step()) {
        case PeerRead::data: continue;
        case PeerRead::closed: connection_lost(); return;
        case PeerRead::nothing:
            // A Server's connection that still has nothing to say is alive: the notice
            // was for a second station sent away. A Client has only the one socket.
            if (!server()) connection_lost();
            return;
        }
    }
}

}  // namespace

int on_socket_event(NetEvent event, NetError error) {
    switch (event) {
    case net_event_read: on_read(); break;
    case net_event_accept: on_accept(); break;
    case net_event_connect: on_connect(error); break;
    case net_event_close: on_close(); break;
    case net_event_datagram: datagram_path_read(); break;
    }
    return 1;
}

void link_authenticated() {
    if (station.peer_connected == 0) return;
    if (!link_operator_proved()) {
        refuse_unauthenticated("no operator holds the key it proved");
        return;
    }
    if (server()) {
        auth_throttle_passed(station.auth_throttle, station.handshake.address);
        show_link_status("Connected to Client.");
        link_push_defaults();
        link_pace_announce();
    } else {
        show_link_status("Connected to server.");
        client_opening();
    }
}

void link_auth_key_refused() { refuse_unauthenticated("the remote holds no operator with this station's key"); }

void link_auth_refused() {
    refuse_unauthenticated(peer_link.auth_proved ? "a packet failed its authentication" : "did not prove the link key");
}

void link_keepalive_tick() {
    link_pool_tick();
    link_operator_tick();
    if (peer_link.torn != 0) connection_lost();
    handshake_overdue();
    if (link_connected() && !station_is_remote_side()) {
        peer_send(PEER_PING, station.ping_counter, 0, nullptr);
        station.ping_counter = static_cast<std::uint8_t>(station.ping_counter + 1);
    }
    link_pace_tick();
    if (const unsigned held = refusal_log_held(station.second_station_refusals, clock_ms()); held != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "\r\n%u more second stations refused", held);
        log(text);
    }
    if (const unsigned held = refusal_log_held(station.unauthenticated_refusals, clock_ms()); held != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "\r\n%u more stations refused the link", held);
        log(text);
    }
}

void link_pace_tick() {
    tx_record_tick();
    link_pool_tick();
    if (peer_link.torn != 0) connection_lost();
    if (handshake_overdue()) return;
    if (!link_connected() || silence_ends_connection()) return;
    link_pace_beat();
}

bool link_standing() {
    return station.peer_connected != 0 || (station.peer_pending != 0 && peer_link.link_socket != no_socket);
}

void link_close() {
    const bool open = station.peer_connected != 0 || station.peer_pending != 0;
    const bool holding = peer_link.link_socket != no_socket || peer_link.client_socket != no_socket ||
                         peer_link.library_held;
    if (!open && !holding) {
        peer_link_let_go_flags();
        return;
    }
    station.peer_connected = 0;
    station.peer_pending = 0;
    station.peer_busy = 0;
    show_link_status("Network Connection Closed");
    link_pool_clear();
    peer_close_socket(peer_link.client_socket);
    peer_close_socket(peer_link.link_socket);
    release_library();
    peer_link.receiver.count = 0;
    peer_link_let_go_flags();
    peer_auth_end();
    link_operator_unlinked();
    datagram_path_ends();
}

bool link_pace_wanted() { return station.peer_connected != 0 || link_pool_busy() || tx_record_open(); }

void link_shutdown() {
    if (station.peer_connected == 0) return;
    peer_close_socket(server() ? peer_link.client_socket : peer_link.link_socket);
    release_library();
}
