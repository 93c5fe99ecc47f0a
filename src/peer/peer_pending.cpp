// Placeholder for the peer link until the network half is built: the Open action
// reports that no network could be started.
#include "peer/peer.h"

#include "app/main_window.h"
#include "resources/resource_ids.h"

int peer_open() {
    pane_append(IDC_TYPING_PANE, "\r\nInitializing Winsock ");
    pane_append(IDC_TYPING_PANE, "\r\nWSAStartup failed: 0");
    return 0;
}

void peer_close() {}
void peer_shutdown() {}
int on_socket_event(std::uint32_t) { return 0; }
void peer_keepalive_tick() {}
