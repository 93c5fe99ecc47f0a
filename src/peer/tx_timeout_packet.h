// The transmit time-out told, between two Lonvar stations that both announced it (flag
// extension_tx_timeout): a RemoteSide that let go of the key because one cause kept its
// transmitter on past its limit tells its ControlPoint which cause and after how long.
// docs/link-extensions.md describes the bytes.
#pragma once

#include <cstdint>

// Kind of the extension packet, RemoteSide to ControlPoint.
inline constexpr std::uint8_t extension_tx_timeout = 16;

// The cause that timed out, as the packet names it.
enum class TxTimeoutCause : std::uint8_t { tune = 1, paddle = 2, ptt = 3, key = 4 };

struct TxTimeout {
    TxTimeoutCause cause = TxTimeoutCause::tune;
    std::uint16_t limit_s = 0;
};

void tx_timeout_payload(const TxTimeout& timeout, std::uint8_t* payload);
// False for a packet naming no cause this station knows.
bool tx_timeout_read(const std::uint8_t* packet, TxTimeout* timeout);
