// The one base of the native test fixtures: every case starts as the program starts (the
// station's reset: settings, station record, keyer, link, player) with every fake at rest,
// and a config file path in a folder of its own. Helpers to attach a keyer that takes
// requests into its record, to read what reached its line, and to stand a peer link up
// on the socket fake.
#pragma once

#include "fakes/config_file_faults.h"
#include "fakes/fake_keyer_line.h"
#include "fakes/fake_keying_watch.h"
#include "fakes/fake_net.h"
#include "fakes/fake_sender_thread.h"
#include "fakes/fake_tx_log.h"
#include "fakes/fake_window.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "peer/packet.h"
#include "peer/peer_link.h"
#include "settings/settings.h"
#include "station/station_state.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// What reached the keyer's line, in words (fake_keyer_turn).
using Requests = std::vector<std::string>;
// (code, value) of whole packets in a row; a torn tail shows as code -1.
using Packets = std::vector<std::pair<int, int>>;

// A packet as it travels: 20 bytes.
inline std::string wire_packet(std::uint8_t code, std::uint8_t value, const std::uint8_t* payload = nullptr) {
    std::uint8_t bytes[peer_packet_size];
    peer_packet_build(bytes, code, value, 0, payload);
    return std::string(reinterpret_cast<const char*>(bytes), peer_packet_size);
}

inline Packets packets_of(const std::string& wire) {
    Packets out;
    for (std::size_t at = 0; at < wire.size(); at += peer_packet_size) {
        if (wire.size() - at < peer_packet_size) {
            out.push_back({-1, -1});
            break;
        }
        out.push_back({static_cast<std::uint8_t>(wire[at + 1]), static_cast<std::uint8_t>(wire[at + 2])});
    }
    return out;
}

// Program state and every fake as at program start (the config path stays).
inline void station_test_reset() {
    fake_keyer.reset();
    fake_net.reset();
    fake_window.reset();
    fake_sender_threads.reset();
    fake_keying_watch.reset();
    fake_tx_log.reset();
    config_file_faults = {};
    station_state_reset();
}

class StationFixture : public ::testing::Test {
protected:
    TestFolder folder;
    std::string config = folder.file("lonvar.cfg");

    static constexpr NetSocket listener = 100;  // the first socket the fake makes
    static constexpr NetSocket client = 7;      // the connection a Server accepts

    void SetUp() override {
        station_test_reset();
        std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "%s", config.c_str());
    }

    void TearDown() override {
        if (keyer_link.attached != 0) keyer_detach();
        station_test_reset();
    }

    // A keyer attached with no loops running: what the station asks goes into its record
    // and, at keyer_words(), through the writer onto the line.
    static void attach_keyer(std::uint8_t version = 19) { ASSERT_EQ(fake_keyer_attach_idle(version), 0); }
    static Requests keyer_words() { return fake_keyer_turn(); }

    void set_station(std::uint32_t mode, std::uint32_t role) {
        settings.net_flags = (settings.net_flags & ~(net_mode_mask | net_role_mask)) | mode | role;
    }

    // A linked station as the handlers leave it, without the connect traffic.
    void linked(std::uint32_t mode, std::uint32_t role) {
        set_station(mode, role);
        peer_link.link_socket = listener;
        if (mode == net_mode_server)
            peer_link.client_socket = client;
        else
            station.peer_pending = 1;
        peer_link.library_held = true;
        fake_net.library_count = 1;
        fake_net.open_sockets = {listener};
        if (mode == net_mode_server) fake_net.open_sockets.push_back(client);
        station.peer_connected = 1;
    }

    NetSocket connection() const { return net_mode(settings.net_flags) == net_mode_server ? client : listener; }

    // The packets sent on the connection so far.
    Packets sent() { return packets_of(fake_net.sent(connection())); }
};
