// Arbitrary message texts through the token decoder and the player's step: the player
// always ends, never reads outside a message's field, and hands out at most two bytes
// and one box per character. The first 256 bytes are message 1 (a field that may lack
// its zero), the rest message 2, played one after the other so the decoder's state
// carries from the first into the second.
#include "station/station_state.h"
#include "fakes/fake_net.h"
#include "fakes/fake_sender_thread.h"
#include "fakes/fake_window.h"
#include "peer/packet.h"
#include "peer/peer_link.h"
#include "messages/message_sender.h"
#include "messages/token_decoder.h"
#include "settings/settings_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Plays message n to its end; returns the number of characters taken from its text.
std::size_t play(int n) {
    fake_sender_threads.reset();
    message_start(n);
    if (fake_sender_threads.started.size() != 1) std::abort();
    Player player = message_player(fake_sender_threads.started[0]);
    const char* const field = player.cursor;
    std::size_t steps = 0;
    while (message_sender_step(player) != PlayerStep::ended) {
        if (++steps > settings_text_size) std::abort();  // one character per step
        if (player.cursor < field || player.cursor > field + settings_text_size) std::abort();
    }
    if (message_state.playing != 0) std::abort();
    return static_cast<std::size_t>(player.cursor - field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fake_window.reset();
    fake_net.reset();
    // No keyer, and a peer that is never busy: the path is always free, and every byte
    // goes to the peer.
    constexpr NetSocket client = 7;
    settings.net_flags = net_mode_server | net_role_control_point;
    peer_link.client_socket = client;
    fake_net.open_sockets = {client};
    station.peer_connected = 1;
    station.peer_busy = 0;
    message_state.playing = 0;

    // Message 1 may fill its whole field without a zero; message 2 gets the rest.
    const std::size_t first = std::min(size, settings_text_size);
    std::memset(settings.messages, 0, sizeof settings.messages);
    std::memcpy(settings.messages[0], data, first);
    const std::size_t second = std::min(size - first, settings_text_size - 1);
    std::memcpy(settings.messages[1], data + first, second);

    const std::size_t characters = play(1) + play(2);
    // Every byte goes to the peer, one packet a byte.
    const std::size_t bytes = fake_net.sent(client).size() / peer_packet_size;
    if (bytes > 2 * characters) std::abort();
    if (fake_window.shown_boxes().size() > characters) std::abort();
    if (message_state.decoder.state > 4) std::abort();
    return 0;
}
