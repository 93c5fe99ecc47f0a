// A RemoteSide's watch on its link: a lost or silent link releases the key.
#pragma once

// Any packet from the peer: the link is alive, and a later silence releases again.
void remote_packet_seen();
// The keep-alive tick (2000 ms): counts silent ticks at a connected RemoteSide.
void remote_tick();
// The connection ended.
void remote_link_lost();
