// What the peer link reports, taken up by the station's link wing: a packet goes to the
// link's own rules or to the relay. The keyed handshake's outcome is in link_lifecycle.cpp.
#include "peer/peer_events.h"

#include "peer/link_extension.h"
#include "peer/packet.h"
#include "station/link/link.h"
#include "station/link/link_operator.h"
#include "station/link/link_pace.h"
#include "station/relay.h"
#include "station/link/remote_safety.h"
#include "station/link/stall_release.h"

void link_dispatch(const std::uint8_t* packet) {
    if (packet[0] != peer_magic) return;
    // Any packet of a kind this station knows tells the RemoteSide's watch that the link
    // lives; the extensions between two Lonvar stations go to the link's pace.
    if (packet[1] == PEER_EXTENSION) {
        remote_packet_seen();
        if (stall_release_holds(packet) || link_operator_drops(packet)) return;
        link_extension_received(packet);
        return;
    }
    if (!peer_code_known(packet[1])) return;
    remote_packet_seen();
    if (stall_release_holds(packet)) return;  // sent before the ControlPoint heard of a release
    if (link_operator_drops(packet)) return;  // an operator who may only listen
    relay_packet(packet);
}
