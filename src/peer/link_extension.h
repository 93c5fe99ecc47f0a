// The Lonvar-to-Lonvar link extensions: what two Lonvar stations add to the packets every
// station speaks, in packets of a code that a station knowing only those packets ignores.
// docs/link-extensions.md describes the bytes.
//
// Every extension packet is an ordinary 20-byte packet with code PEER_EXTENSION; its
// `value` byte says which kind it is. Right after its opening packets each station sends
// one announce: the version of this mechanism it speaks and a flag for each extension it
// offers. An extension is in use when both stations offered it. A station that sends no
// announce (one of another make, or an older Lonvar) gets nothing but today's packets.
#pragma once

#include <cstdint>

// '$': a code the packet table leaves unused, ignored on receipt by every station.
inline constexpr std::uint8_t PEER_EXTENSION = 36;

// The `value` byte of an extension packet. A kind a station does not know is ignored.
enum ExtensionKind : std::uint8_t {
    extension_announce = 1,  // payload: version, then 32 flag bits, little-endian
    extension_beat = 2,      // payload: 1 while the sender has something keyed, else 0
    // Timed paddle (peer/paddle_stamp.h):
    extension_paddle_stamp = 3,  // a contact change and when the operator made it
    extension_clock_probe = 4,   // the sender's clock, to be answered at once
    extension_clock_answer = 5,  // a probe's clock, sent back
    extension_link_health = 6,   // what the playing station measures of the link
    // 7: kept for timed paddle. 8 and 9: the keyed link's handshake (peer/link_auth.h).
    // 12 to 15: the datagram path (peer/datagram.h). 16: the transmit time-out
    // (peer/tx_timeout_packet.h).
};

// The version of the announce this station writes. A later version may add fields after
// the flags; the version and flag bytes keep their places, so every version is read alike.
inline constexpr std::uint8_t extension_version = 1;

// Flags: an extension each. A flag a station does not know it never offers and ignores.
// Quick release: both stations beat (a few packets a second while anything is keyed,
// one a second otherwise), and a RemoteSide lets go of the key after a short silence.
inline constexpr std::uint32_t extension_quick_release = 0x00000001;
// Timed paddle: a ControlPoint stamps each paddle contact change and sends it in place of
// PEER_PADDLE; the RemoteSide plays the changes out at their operator's rhythm.
inline constexpr std::uint32_t extension_timed_paddle = 0x00000002;
// Datagrams: with timed paddle, its packets travel also in authenticated UDP datagrams on
// the link's port number (peer/datagram.h); each change is taken from whichever path
// brings it first.
inline constexpr std::uint32_t extension_datagrams = 0x00000008;
// Stall release: a RemoteSide that let go of the key on a silent link keeps the
// connection up to the long limit, tells the ControlPoint (peer/stall_release.h), and
// keys nothing sent before the ControlPoint heard of it.
inline constexpr std::uint32_t extension_stall_release_flag = 0x00000010;
// Transmit time-out: a RemoteSide that let go of a transmission kept on past its limit
// tells the ControlPoint which (peer/tx_timeout_packet.h).
inline constexpr std::uint32_t extension_tx_timeout_flag = 0x00000020;
// Refusals told: a RemoteSide tells its ControlPoint why it dropped what it sent (an
// operator who may only listen), in kind 18 (peer/link_refusal.h).
inline constexpr std::uint32_t extension_refusals_told = 0x00000040;
inline constexpr std::uint32_t extension_flags_known = extension_quick_release | extension_timed_paddle |
                                                       extension_datagrams | extension_stall_release_flag |
                                                       extension_tx_timeout_flag | extension_refusals_told;
// Keyed: the sender's link is authenticated with a link key (see peer/link_auth.h). It is
// announced inside the authenticated records only, so a peer learns nothing new from
// it; it asks nothing of the peer and is never agreed.
inline constexpr std::uint32_t extension_keyed = 0x00000004;

struct ExtensionOffer {
    std::uint8_t version;
    std::uint32_t flags;
};

// The 15 payload bytes of this station's announce.
void extension_announce_payload(const ExtensionOffer& offer, std::uint8_t* payload);

// The offer in a received announce packet (20 bytes); false when it is none a station
// can read (version 0).
bool extension_announce_read(const std::uint8_t* packet, ExtensionOffer* offer);

// The extensions in use between two offers (those this station knows).
std::uint32_t extension_agree(const ExtensionOffer& mine, const ExtensionOffer& theirs);

// A beat's payload, and what a received beat says.
void extension_beat_payload(bool keying, std::uint8_t* payload);
bool extension_beat_keying(const std::uint8_t* packet);
