// A station with a peer link, in a known state, against the socket fake and a recorder
// of the keyer requests. Shared by the peer and relay tests.
#pragma once

#include "station/station_state.h"
#include "fakes/fake_net.h"
#include "fakes/fake_relay_keyer.h"
#include "fakes/fake_window.h"
#include "keyer/keyer.h"
#include "messages/message_sender.h"
#include "peer/link_extension.h"
#include "peer/packet.h"
#include "station/link.h"
#include "peer/peer_link.h"
#include "station/relay.h"
#include "station/remote_safety.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A packet as it travels: 20 bytes.
inline std::string wire_packet(std::uint8_t code, std::uint8_t value, const std::uint8_t* payload = nullptr) {
    std::uint8_t bytes[peer_packet_size];
    peer_packet_build(bytes, code, value, 0, payload);
    return std::string(reinterpret_cast<const char*>(bytes), peer_packet_size);
}

// The (code, value) pairs of a run of whole packets; a torn tail shows as code -1.
inline std::vector<std::pair<int, int>> packets_of(const std::string& wire) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t at = 0; at < wire.size(); at += peer_packet_size) {
        if (wire.size() - at < peer_packet_size) {
            out.push_back({-1, -1});
            break;
        }
        out.push_back({static_cast<std::uint8_t>(wire[at + 1]), static_cast<std::uint8_t>(wire[at + 2])});
    }
    return out;
}

using Packets = std::vector<std::pair<int, int>>;
using Requests = std::vector<std::string>;

class PeerStation : public ::testing::Test {
protected:
    static constexpr NetSocket listener = 100;  // the first socket the fake makes
    static constexpr NetSocket client = 7;      // the connection a Server accepts

    void SetUp() override {
        fake_net.reset();
        fake_window.reset();
        station_state_reset();
        relay_keyer_record();
    }

    void TearDown() override { relay_keyer_restore(); }

    void set_station(std::uint32_t mode, std::uint32_t role) {
        settings.net_flags = (settings.net_flags & ~(net_mode_mask | net_role_mask)) | mode | role;
    }

    // A linked station as the handlers leave it, without the connect traffic.
    void linked(std::uint32_t mode, std::uint32_t role) {
        set_station(mode, role);
        if (mode == net_mode_server) {
            peer_link.link_socket = listener;
            peer_link.client_socket = client;
        } else {
            peer_link.link_socket = listener;
            station.peer_pending = 1;
        }
        peer_link.library_held = true;
        fake_net.library_count = 1;
        fake_net.open_sockets = {listener};
        if (mode == net_mode_server) fake_net.open_sockets.push_back(client);
        station.peer_connected = 1;
    }

    NetSocket connection() const {
        return net_mode(settings.net_flags) == net_mode_server ? client : listener;
    }

    Packets sent() { return packets_of(fake_net.sent(connection())); }

    // Bytes arrive on the connection and the socket layer says so.
    void arrive(const std::string& bytes) {
        fake_net.arrive(connection(), bytes);
        on_socket_event(net_event_read);
    }

    std::string typing_pane() { return fake_window.text(4003); }
};
