// Arbitrary bytes from the network, in arbitrary reads, through the receive step and
// link_dispatch, mixed with keep-alive ticks, keyer events and socket notices, for
// every role and mode.
#include "station/station_state.h"
#include "fakes/fake_keyer_line.h"
#include "fakes/fake_keying_watch.h"
#include "fakes/fake_net.h"
#include "fakes/fake_window.h"
#include "keyer/keyer.h"
#include "keyer/keyer_events.h"
#include "keyer/keyer_items.h"
#include "keyer/keyer_link.h"
#include "messages/message_sender.h"
#include "station/link/link.h"
#include "peer/peer_link.h"
#include "station/relay.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr NetSocket listener = 100;
constexpr NetSocket client = 7;

void start(std::uint8_t shape) {
    fake_keyer.reset();
    fake_net.reset();
    fake_window.reset();
    station_state_reset();
    // A keyer that takes what it is asked into its record (no loops run: nothing drains).
    fake_keyer_attach_idle();
    // Whatever the peer sends, only whole items are offered to the keyer's queue: never an
    // immediate command, never a command without its argument.
    fake_keying_watch.on_ask = [](KeyingAsked what, const std::uint8_t* bytes, int n, int) {
        if (what != KeyingAsked::peer_item) return;
        if (n < 1 || n > keyer_item_max || keyer_item_length(bytes[0]) != n) __builtin_trap();
    };
    static constexpr std::uint32_t roles[] = {net_role_converse, net_role_remote_side, net_role_control_point,
                                              net_role_control_point | net_role_remote_side};
    const bool server = (shape & 0x04) != 0;
    settings.net_flags = roles[shape & 0x03] | (server ? net_mode_server : net_mode_client) |
                         ((shape & 0x80) ? net_letter_paddle : 0);
    keyer_link.extended = (shape >> 3) & 1;
    station.keyer_online = (shape >> 4) & 1;
    station.pot_lock = (shape >> 5) & 1;
    station.peer_pending = server ? 0 : 1;
    station.peer_connected = 1;
    peer_link.link_socket = listener;
    peer_link.client_socket = server ? client : no_socket;
    peer_link.library_held = true;
    fake_net.open_sockets = {listener};
    if (server) fake_net.open_sockets.push_back(client);
}

NetSocket connection() {
    return net_mode(settings.net_flags) == net_mode_server ? peer_link.client_socket.load()
                                                            : peer_link.link_socket.load();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    start(data[0]);
    std::size_t at = 1;
    while (at < size) {
        const std::uint8_t op = data[at++];
        switch (op & 0x07) {
        case 0: link_keepalive_tick(); break;
        case 1:
            if (at + 2 <= size) {
                route_keyer_event(data[at] % 6, data[at + 1]);
                at += 2;
            }
            break;
        case 2: on_socket_event(net_event_close); break;
        case 3:
            fake_net.pending_accepts.push_back(200 + static_cast<NetSocket>(at));
            on_socket_event(net_event_accept);
            break;
        default: {
            std::size_t length = (op >> 3) + 1u;
            if (length > size - at) length = size - at;
            const NetSocket socket = connection();
            if (socket != no_socket) fake_net.arrive(socket, std::string(reinterpret_cast<const char*>(data + at), length));
            at += length;
            on_socket_event(net_event_read);
            break;
        }
        }
    }
    // Whatever came in, the receive buffer never holds a whole packet undelivered.
    if (peer_link.receiver.count >= peer_packet_size) __builtin_trap();
    link_close();
    return 0;
}
