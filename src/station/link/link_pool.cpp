#include "station/link/link_pool.h"

#include "peer/handshake_pool.h"
#include "peer/peer_auth.h"
#include "peer/peer_events.h"
#include "peer/peer_link.h"
#include "station/link/auth_throttle.h"
#include "station/link/link.h"
#include "station/link/link_steps.h"
#include "station/clock.h"
#include "station/view.h"
#include "station/link/remote_safety.h"
#include "station/station_state.h"

namespace {

bool shut_out(std::uint32_t address) {
    return !auth_throttle_allows(station.auth_throttle, address, clock_ms());
}

// A station that failed to prove the key: shut out a while longer, logged, sent away.
void failed(int index, const char* why) {
    const HandshakeEntry& entry = peer_link.handshake_pool[index];
    auth_throttle_failed(station.auth_throttle, entry.address, clock_ms());
    link_log_refusal(entry.address, why);
    handshake_pool_drop(index);
}

// The entry that makes room in a full pool: the oldest of a station that has said nothing
// yet, else the oldest of a shut-out address, else the oldest (-1: none, when the newcomer
// itself is shut out and every entry is of a station in good standing that speaks). So a
// flood of silent connections never sends away a station that is proving the key.
int room_for(std::uint32_t newcomer) {
    int oldest = -1, oldest_shut_out = -1, oldest_silent = -1;
    auto older = [](int candidate, int than) {
        return than < 0 || peer_link.handshake_pool[candidate].started_ms < peer_link.handshake_pool[than].started_ms;
    };
    for (int i = 0; i < handshake_pool_size; ++i) {
        if (older(i, oldest)) oldest = i;
        if (shut_out(peer_link.handshake_pool[i].address) && older(i, oldest_shut_out)) oldest_shut_out = i;
        if (!peer_link.handshake_pool[i].heard && older(i, oldest_silent)) oldest_silent = i;
    }
    if (oldest_silent >= 0) return oldest_silent;
    if (oldest_shut_out >= 0) return oldest_shut_out;
    return shut_out(newcomer) ? -1 : oldest;
}

int free_entry() {
    for (int i = 0; i < handshake_pool_size; ++i)
        if (peer_link.handshake_pool[i].socket == no_socket) return i;
    return -1;
}

// When nothing is linked, the status follows the handshakes.
void show_pool_status(const char* text) {
    if (station.peer_connected == 0) show_link_status(text);
}

// The proved station of entry `index` links, unless a live station holds the link.
void proved(int index, const std::uint8_t* rest, std::size_t rest_count) {
    const std::uint32_t address = peer_link.handshake_pool[index].address;
    auth_throttle_passed(station.auth_throttle, address);
    if (peer_link.client_socket != no_socket) {
        if (!link_silent_past_end()) {
            handshake_pool_drop(index);
            link_log_second_station();
            return;
        }
        // Silent past the limit: a peer whose machine or network went away without a word.
        remote_silence_watch();
        link_end_silent_connection();
    }
    handshake_pool_link(index);
    link_connection_starts();
    station.handshake.address = address;
    station.peer_connected = 1;
    station.peer_pending = 0;
    link_authenticated();
    // What the station sent after its proof, in the same read: records of the link now.
    if (rest_count != 0 && station.peer_connected != 0) peer_receive_bytes(peer_link.receiver, rest, rest_count);
}

}  // namespace

void link_pool_accept() {
    const NetSocket accepted = net_accept(peer_link.link_socket);
    if (accepted == no_socket) {
        link_accept_failed();
        return;
    }
    const std::uint32_t address = net_peer_address(accepted);
    int index = free_entry();
    if (index < 0) {
        // What the handshakes under way have sent by now decides who makes room.
        link_pool_service();
        index = free_entry();
    }
    if (index < 0) {
        index = room_for(address);
        if (index < 0) {
            // Failed to prove the key a moment ago, and every handshake under way is of
            // an address in good standing: this one waits its shut-out out.
            net_close(accepted);
            link_log_refusal(address, "shut out for a while after failing to prove the link key");
            return;
        }
        failed(index, "did not prove the link key before the handshakes were full");
    }
    if (!link_pool_busy() && station.peer_connected == 0) log_append("\r\nAccepting Request....");
    if (!handshake_pool_start(index, accepted, address, clock_ms())) {
        link_log_refusal(address, "the handshake could not start");
        return;
    }
    show_pool_status(proving_key_text);
}

void link_pool_service() {
    if (!link_pool_busy()) return;
    for (int i = 0; i < handshake_pool_size; ++i) {
        if (peer_link.handshake_pool[i].socket == no_socket) continue;
        std::uint8_t rest[handshake_read_most];
        std::size_t rest_count = 0;
        switch (handshake_pool_read(i, rest, &rest_count)) {
        case HandshakeRead::nothing: break;
        case HandshakeRead::closed: handshake_pool_drop(i); break;
        case HandshakeRead::failed:
            handshake_pool_tell_refused(i);
            failed(i, "did not prove the link key");
            break;
        case HandshakeRead::proved: proved(i, rest, rest_count); break;
        }
    }
    if (!link_pool_busy()) show_pool_status("Connection Closed");
}

void link_pool_tick() {
    const std::uint64_t now = clock_ms();
    bool ended = false;
    for (int i = 0; i < handshake_pool_size; ++i) {
        const HandshakeEntry& entry = peer_link.handshake_pool[i];
        if (entry.socket == no_socket || now - entry.started_ms < auth_handshake_limit_ms) continue;
        failed(i, "did not prove the link key in time");
        ended = true;
    }
    if (ended && !link_pool_busy()) show_pool_status("Connection Closed");
}

bool link_pool_busy() {
    for (const HandshakeEntry& entry : peer_link.handshake_pool)
        if (entry.socket != no_socket) return true;
    return false;
}

void link_pool_clear() {
    for (int i = 0; i < handshake_pool_size; ++i) handshake_pool_drop(i);
}
