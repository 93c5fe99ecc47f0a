// A keyed Server lets no unproved station hold its link: every station that connects
// proves the key in the handshake pool beside the link (peer/handshake_pool.h), each
// within the handshake limit. A full pool makes room by sending away its oldest entry:
// one of a station that has said nothing first, then one of a shut-out address; a
// shut-out newcomer is sent away only when the pool is full of speaking stations of
// addresses in good standing. A station that proves the key takes the link
// when it is free, or held by a station silent past the limit; a live linked station keeps
// it. Window thread.
#pragma once

// A keyed Server's accept notice.
void link_pool_accept();
// Read every handshake under way (on every read and close notice).
void link_pool_service();
// The handshake limit: a station that has not proved the key in time is sent away.
void link_pool_tick();
// Whether a handshake is under way.
bool link_pool_busy();
// Close: every handshake under way ends.
void link_pool_clear();
