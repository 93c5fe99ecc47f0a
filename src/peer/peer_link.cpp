// The link's record, its reset, and the network flags the link goes by.
#include "peer/peer_link.h"

#include "settings/settings_record.h"

#include <memory>

PeerLink peer_link;

void peer_state_reset() {
    // Every field back to its initial value, as the record's declaration gives it: the
    // auth flags and the session's connection count too, so no test starts with what an
    // earlier one's connection left. The send lock is part of the record, so it is rebuilt
    // only where no thread sends (the tests' fresh start: no keyer loop, no player).
    std::destroy_at(&peer_link);
    std::construct_at(&peer_link);
}

std::uint32_t peer_link_flags() {
    return peer_link.opened.load() ? peer_link.opened_flags.load() : settings.net_flags;
}

void peer_link_hold_flags(std::uint32_t flags) {
    peer_link.opened_flags = flags;
    peer_link.opened = true;
}

void peer_link_let_go_flags() { peer_link.opened = false; }
