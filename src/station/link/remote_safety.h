// The watch on a silent link: a RemoteSide lets go of the key when its link is lost or
// falls silent, a station whose peer beats reads a silent link in its status, and a
// silent link is ended so that the operator can come back.
#pragma once

#include "station/tx_record.h"

#include <cstdint>

// How long a link may be silent: ten seconds (a ControlPoint or Converse station pings
// every two); a RemoteSide whose peer agreed to quick release allows less than a second
// while anything is keyed, and one that agreed to the stall release holds back what comes
// after four idle seconds without a packet (three beats missed: a stall, and what comes
// next is late; a busy machine that misses one or two beats trips nothing).
inline constexpr std::uint64_t silence_limit_ms = 10000;
inline constexpr std::uint64_t silence_limit_keyed_ms = 800;
inline constexpr std::uint64_t stall_limit_idle_ms = 4000;
// A station whose peer beats (quick release agreed) reads a silent link in its status
// after two and a half seconds without a packet (two idle beats missed), so within three
// seconds of the moment the peer stopped.
inline constexpr std::uint64_t silence_shown_ms = 2500;

// Any packet from the peer: the link is alive, and a later silence releases again.
void remote_packet_seen();
// Milliseconds since the last packet from the peer (or since the connection began).
std::uint64_t link_silent_ms();
// The silence after which a RemoteSide lets go of the key at this moment.
std::uint64_t link_silence_limit_ms();
// The silence after which the connection ends, and a Server lets a newcomer take the
// linked station's place; 0 when this station never ends its link for silence.
std::uint64_t link_end_limit_ms();
// A connected RemoteSide whose link has been silent past the limit lets go of the key;
// true when it did so now.
bool remote_silence_watch();
// A station whose peer beats shows in its status that the link is silent (and, once
// packets come again, that it is connected).
void link_silence_shown();
// The connection ended: a RemoteSide lets go of the key, unless the silence did already.
void remote_link_lost();
// A RemoteSide's release (a lost or silent link, a transmit time-out): what was
// transmitting ends by `why`, the key is let go, and the typing pane says `pane_text`.
void link_release_key(TxEnd why, const char* pane_text);
