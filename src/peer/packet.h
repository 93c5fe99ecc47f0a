// The peer packet: 20 bytes on the wire, first byte 0xA5, a code and its value.
//
// Offsets: 0 magic, 1 code, 2 value, 3 value2 (always 0 here, never read), 4 to 18 the
// payload (the 15 KeyerDefaults bytes of PEER_LOAD_DEFAULTS, else zeros), 19 reserved 0.
// There is no length, checksum or acknowledgement: the stream is cut into 20-byte pieces.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t peer_packet_size = 20;
inline constexpr std::size_t peer_payload_size = 15;
inline constexpr std::size_t peer_payload_offset = 4;
inline constexpr std::uint8_t peer_magic = 0xA5;

enum PeerCode : std::uint8_t {
    PEER_HELLO = 33,
    PEER_KEY_CHAR = 34,
    PEER_TYPED_CHAR = 35,
    PEER_LOAD_DEFAULTS = 37,
    PEER_SPEED = 38,
    PEER_PING = 39,
    PEER_CLEAR = 40,
    PEER_PAUSE = 41,
    PEER_TUNE = 42,
    PEER_BACKSPACE = 43,
    PEER_VERSION = 48,
    PEER_ECHO_CHAR = 49,
    PEER_STATUS = 51,
    PEER_PADDLE = 52,
    PEER_PONG = 53,
};

// Whether `code` is one of the codes above (every other byte is ignored on receipt).
bool peer_code_known(std::uint8_t code);

// Lay one packet out in `out`; `payload` is 15 bytes or null (zeros).
void peer_packet_build(std::uint8_t* out, std::uint8_t code, std::uint8_t value, std::uint8_t value2,
                       const std::uint8_t* payload);

// Send one packet on the connection socket; `payload` is 15 bytes or null (zeros).
// Callers check peer_connected first; the result is the socket's and rarely looked at.
int peer_send(std::uint8_t code, std::uint8_t value, std::uint8_t value2, const std::uint8_t* payload);
