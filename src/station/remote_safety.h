// The watch on a silent link: a RemoteSide lets go of the key when its link is lost or
// falls silent, and a silent link is ended so that the operator can come back.
#pragma once

#include <cstdint>

// How long a link may be silent: ten seconds (a ControlPoint or Converse station pings
// every two); a RemoteSide whose peer agreed to quick release allows less than a second
// while anything is keyed.
inline constexpr std::uint64_t silence_limit_ms = 10000;
inline constexpr std::uint64_t silence_limit_keyed_ms = 800;

// Any packet from the peer: the link is alive, and a later silence releases again.
void remote_packet_seen();
// Milliseconds since the last packet from the peer (or since the connection began).
std::uint64_t link_silent_ms();
// The silence this station allows its link at this moment.
std::uint64_t link_silence_limit_ms();
// A connected RemoteSide whose link has been silent past the limit lets go of the key;
// true when it did so now (the connection is then to be ended).
bool remote_silence_watch();
// The connection ended: a RemoteSide lets go of the key, unless the silence did already.
void remote_link_lost();
