/*
 * Finds the socket the linked peer is on and writes its address as text.
 */
#include "station/link/link_peer_address.h"

#include "peer/dotted_address.h"
#include "peer/net_socket.h"
#include "peer/peer_link.h"
#include "station/station_role.h"

#include <cstdio>

void link_peer_address_text(char* out, std::size_t size) {
    const bool server = net_mode(peer_link_flags()) == net_mode_server;
    // On a server link_socket is the listening one, so the peer is on client_socket.
    const NetSocket linked = server ? peer_link.client_socket : peer_link.link_socket;
    const std::uint32_t address = link_connected() && linked != no_socket ? net_peer_address(linked) : 0;
    if (address == 0)
        std::snprintf(out, size, "local");
    else
        dotted_address_format(address, out, size);
}
