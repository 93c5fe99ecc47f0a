// A station with a peer link on the socket fake, in a known state, and a keyer attached
// whose record shows what the station asked of it. Shared by the peer and relay tests.
#pragma once

#include "station_fixture.h"

#include "keyer/keyer_events.h"
#include "messages/message_sender.h"
#include "peer/peer_events.h"
#include "peer/link_extension.h"
#include "station/link/link.h"
#include "station/relay.h"
#include "station/link/remote_safety.h"

#include <cstring>

class PeerStation : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        attach_keyer();
    }

    // Bytes arrive on the connection and the socket layer says so.
    void arrive(const std::string& bytes) {
        fake_net.arrive(connection(), bytes);
        on_socket_event(net_event_read);
    }

    std::string typing_pane() { return fake_window.text(Shown::log); }

    // Time passes in steps of the fast tick, each one run as the front ends run it.
    // The extension packets of `kind` the station sent on the connection, as 20-byte strings.
    std::vector<std::string> sent_kind(std::uint8_t kind) {
        std::vector<std::string> found;
        const std::string wire = fake_net.sent(connection());
        for (std::size_t at = 0; at + peer_packet_size <= wire.size(); at += peer_packet_size)
            if (static_cast<std::uint8_t>(wire[at + 1]) == PEER_EXTENSION && static_cast<std::uint8_t>(wire[at + 2]) == kind)
                found.push_back(wire.substr(at, peer_packet_size));
        return found;
    }

    void pass(std::uint64_t ms) {
        for (std::uint64_t done = 0; done < ms; done += link_pace_ms) {
            fake_window.now_ms += link_pace_ms;
            link_pace_tick();
        }
    }
};
