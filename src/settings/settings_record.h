// The settings record: every setting of the station and the six stored messages.
//
// The record is at the same time the config file format: the file is a byte-for-byte
// image of it, 1832 bytes, little-endian, so every field sits at a fixed offset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The keyer's parameter block, sent whole to the keyer (load defaults) and to the peer.
struct KeyerDefaults {
    std::uint8_t mode_register;
    std::uint8_t speed_wpm;          // 0: the speed follows the keyer's pot ("Pot Lock")
    std::uint8_t sidetone;
    std::uint8_t weight;
    std::uint8_t lead_in;
    std::uint8_t tail;
    std::uint8_t min_wpm;
    std::uint8_t wpm_range;          // Max WPM = min_wpm + wpm_range
    std::uint8_t first_extension;
    std::uint8_t key_comp;
    std::uint8_t farnsworth_wpm;
    std::uint8_t paddle_switchpoint;
    std::uint8_t dit_dah_ratio;
    std::uint8_t pin_config;
    std::uint8_t spare;
};

inline constexpr std::size_t settings_text_size = 256;
inline constexpr int message_count = 6;

struct SettingsRecord {
    std::uint32_t signature;
    std::uint32_t com_port;
    std::uint32_t open_at_startup;
    std::uint32_t remote_pin_config;
    KeyerDefaults keyer_defaults;
    std::uint8_t pad;                // never interpreted; written back as held
    std::uint32_t net_flags;
    char host[settings_text_size];
    std::uint32_t tcp_port;
    char messages[message_count][settings_text_size];
};

// The file format is the in-memory layout, so the layout is checked at compile time.
static_assert(std::endian::native == std::endian::little, "the config file is little-endian");
static_assert(sizeof(KeyerDefaults) == 15);
static_assert(sizeof(SettingsRecord) == 1832);
static_assert(offsetof(SettingsRecord, signature) == 0);
static_assert(offsetof(SettingsRecord, com_port) == 4);
static_assert(offsetof(SettingsRecord, open_at_startup) == 8);
static_assert(offsetof(SettingsRecord, remote_pin_config) == 12);
static_assert(offsetof(SettingsRecord, keyer_defaults) == 16);
static_assert(offsetof(SettingsRecord, pad) == 31);
static_assert(offsetof(SettingsRecord, net_flags) == 32);
static_assert(offsetof(SettingsRecord, host) == 36);
static_assert(offsetof(SettingsRecord, tcp_port) == 292);
static_assert(offsetof(SettingsRecord, messages) == 296);

inline constexpr std::uint32_t settings_signature = 163;

// mode_register bits
inline constexpr std::uint8_t mode_ct_spacing = 0x01;
inline constexpr std::uint8_t mode_autospace = 0x02;
inline constexpr std::uint8_t mode_serial_echo = 0x04;
inline constexpr std::uint8_t mode_swap = 0x08;
inline constexpr std::uint8_t mode_cw_mode_mask = 0x30;
inline constexpr std::uint8_t mode_paddle_echo = 0x40;
inline constexpr std::uint8_t mode_paddle_dog_off = 0x80;

// sidetone bits
inline constexpr std::uint8_t sidetone_frequency_mask = 0x3F;
inline constexpr std::uint8_t sidetone_startup_marker = 0x40;
inline constexpr std::uint8_t sidetone_paddle_only = 0x80;

// pin_config bits (also the low byte of remote_pin_config)
inline constexpr std::uint8_t pin_ptt = 0x01;
inline constexpr std::uint8_t pin_tone = 0x02;
inline constexpr std::uint8_t pin_port1 = 0x04;
inline constexpr std::uint8_t pin_port2 = 0x08;
inline constexpr std::uint8_t pin_paddle_hang_mask = 0x30;
inline constexpr std::uint8_t pin_ultimatic_mask = 0xC0;

// net_flags bits
inline constexpr std::uint32_t net_mode_mask = 0x03;
inline constexpr std::uint32_t net_mode_off = 0;
inline constexpr std::uint32_t net_mode_client = 1;
inline constexpr std::uint32_t net_mode_server = 2;
inline constexpr std::uint32_t net_local_keyer_off = 0x04;
inline constexpr std::uint32_t net_address_override = 0x10;
inline constexpr std::uint32_t net_letter_paddle = 0x20;
inline constexpr std::uint32_t net_role_mask = 0xC0;
inline constexpr std::uint32_t net_role_converse = 0x00;
inline constexpr std::uint32_t net_role_control_point = 0x80;
inline constexpr std::uint32_t net_role_remote_side = 0x40;

inline std::uint32_t net_mode(std::uint32_t flags) { return flags & net_mode_mask; }
inline std::uint32_t net_role(std::uint32_t flags) { return flags & net_role_mask; }

// The one record of the run, zero-filled at start-up.
extern SettingsRecord settings;
