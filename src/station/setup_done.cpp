// "Done" of the setup dialog: check what the operator typed, store it in the settings,
// save them and load them into the keyers.
#include "station/setup_form.h"

#include "station/console_display.h"
#include "station/station_state.h"
#include "station/view.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "station/relay.h"
#include "station/link/link_keyer.h"
#include "settings/settings.h"
#include "settings/setup_ports.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The keyer reader and the message sender read the keyer block and the net flags while
// Done stores them, so each field is stored whole.
void store(std::uint8_t& field, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(field).store(value, std::memory_order_relaxed);
}
void store(std::uint32_t& field, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(field).store(value, std::memory_order_relaxed);
}

std::uint8_t with_bit(std::uint8_t byte, std::uint8_t mask, bool on) {
    return static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}
std::uint32_t with_flag(std::uint32_t word, std::uint32_t mask, bool on) {
    return on ? word | mask : word & ~mask;
}

struct KeyerNumberRule {
    char (SetupForm::*text)[setup_text_size];
    std::uint8_t KeyerDefaults::*field;
    std::uint32_t low, high;
    bool zero_allowed;  // Farnsworth: 0 switches it off
    const char* message;
};

// The order in which Done examines the keyer numbers; the first failure ends the
// examination.
constexpr KeyerNumberRule keyer_number_rules[] = {
    {&SetupForm::weight, &KeyerDefaults::weight, 10, 90, false, "Weight must be between 10 and 90"},
    {&SetupForm::lead_in, &KeyerDefaults::lead_in, 0, 250, false, "LeadIn can't be greater than 250"},
    {&SetupForm::tail, &KeyerDefaults::tail, 0, 250, false, "Tail can't be greater than 250"},
    {&SetupForm::first_extension, &KeyerDefaults::first_extension, 0, 250, false,
     "Xtnd can't be greater than 250"},
    {&SetupForm::key_comp, &KeyerDefaults::key_comp, 0, 250, false, "Kcomp can't be greater than 250"},
    {&SetupForm::farnsworth, &KeyerDefaults::farnsworth_wpm, 10, 99, true,
     "Farns can't be greater than 99"},
    {&SetupForm::sample, &KeyerDefaults::paddle_switchpoint, 10, 90, false,
     "SampAdj must be between 10 and 90"},
    {&SetupForm::ratio, &KeyerDefaults::dit_dah_ratio, 33, 66, false,
     "Dit/Dah Ratio must be between 33 and 66"},
};

void add_message(SetupDoneResult& result, const char* text, bool warning_icon) {
    result.messages[result.message_count++] = {text, warning_icon};
}

// Step 1. A value the operator left as stored is not examined, so a stored value
// outside its range survives an unrelated change.
bool store_keyer_numbers(SetupForm& form, SetupDoneResult& result) {
    KeyerDefaults& keyer = settings.keyer_defaults;
    for (const KeyerNumberRule& rule : keyer_number_rules) {
        const std::uint32_t value = setup_read_number(form.*rule.text);
        if (value == keyer.*rule.field) continue;
        const bool accepted = (value >= rule.low && value <= rule.high) || (rule.zero_allowed && value == 0);
        if (!accepted) {
            add_message(result, rule.message, true);
            return false;
        }
        store(keyer.*rule.field, static_cast<std::uint8_t>(value));
        // Paddle hang only means something without a tail.
        if (rule.field == &KeyerDefaults::tail) setup_enabled(form, SetupField::paddle_hang) = value == 0;
    }
    return true;
}

// Step 2, examined on every Done.
bool store_speed_pot_limits(const SetupForm& form, SetupDoneResult& result) {
    const std::uint32_t max = setup_read_number(form.max_wpm);
    const std::uint32_t min = setup_read_number(form.min_wpm);
    if (max <= min) {
        add_message(result, "Max WPM must be greater than Min WPM", false);
        return false;
    }
    if (min < 5 || min > 99 || max < 5 || max > 99) {
        add_message(result, "Min or Max WPM is of allowable range", false);
        return false;
    }
    store(settings.keyer_defaults.wpm_range, static_cast<std::uint8_t>(max - min));
    store(settings.keyer_defaults.min_wpm, static_cast<std::uint8_t>(min));
    keyer_request_pot();
    char shown[16];
    read_typed_speed(shown, sizeof shown);
    if (setup_read_number(shown) > max) {
        show_speed(max);
    }
    return true;
}

// The pot's last speed, when Done may take it: the attached keyer reported it since it
// was attached (not a reading of an earlier attachment, not the 0 of a pot not read yet,
// not a speed the peer set) and it lies within the limits just stored. Otherwise the
// speed the operator had stays, so Done never saves a speed of 0 by accident.
bool pot_speed_to_take(const KeyerDefaults& keyer, std::uint8_t& speed) {
    if (station.keyer_online == 0 || station.pot_speed_from_keyer == 0) return false;
    speed = station.pot_speed;  // read after the flag: the reader stores the speed first
    return speed >= keyer.min_wpm && speed <= keyer.min_wpm + keyer.wpm_range;
}

// Step 3, only when every check passed.
void store_keyer_settings(const SetupForm& form) {
    KeyerDefaults& keyer = settings.keyer_defaults;
    std::uint8_t mode = keyer.mode_register;
    std::uint8_t pins = keyer.pin_config;
    std::uint32_t flags = settings.net_flags;

    mode = with_bit(mode, mode_swap, form.swap);
    mode = with_bit(mode, mode_autospace, form.autospace);
    mode = with_bit(mode, mode_ct_spacing, form.ct_spacing);
    mode = with_bit(mode, mode_paddle_dog_off, !form.paddle_dog);

    // CW mode: bits 4-5 of the mode register, and the Ultimatic variant in the pins.
    constexpr struct {
        std::uint8_t mode_bits;
        int ultimatic_bits;  // -1: the pins keep their variant
    } cw_modes[] = {{0x10, -1}, {0x00, -1}, {0x20, 0x00}, {0x20, 0x80}, {0x20, 0x40}, {0x30, -1}};
    if (form.cw_mode >= 0 && form.cw_mode < 6) {
        const auto& cw = cw_modes[form.cw_mode];
        mode = static_cast<std::uint8_t>((mode & ~mode_cw_mode_mask) | cw.mode_bits);
        if (cw.ultimatic_bits >= 0)
            pins = static_cast<std::uint8_t>((pins & ~pin_ultimatic_mask) | cw.ultimatic_bits);
    }

    if (form.paddle_hang >= 0 && form.paddle_hang < 4)
        pins = static_cast<std::uint8_t>((pins & ~pin_paddle_hang_mask) | (form.paddle_hang << 4));

    // Echo: with the network off the boxes decide; otherwise the role does, so that a
    // ControlPoint echoes paddle letters only and a RemoteSide what it is sent only.
    if (form.net_off) {
        mode = with_bit(mode, mode_serial_echo, form.serial_echo);
        mode = with_bit(mode, mode_paddle_echo, form.paddle_echo);
    } else if (form.role >= 0 && form.role < 3) {
        constexpr struct {
            bool paddle_echo, serial_echo;
            std::uint32_t role;
        } roles[] = {{true, true, net_role_converse},
                     {true, false, net_role_control_point},
                     {false, true, net_role_remote_side}};
        const auto& role = roles[form.role];
        mode = with_bit(mode, mode_paddle_echo, role.paddle_echo);
        mode = with_bit(mode, mode_serial_echo, role.serial_echo);
        flags = (flags & ~net_role_mask) | role.role;
    }

    pins = with_bit(pins, pin_port1, form.local_port1);
    pins = with_bit(pins, pin_port2, form.local_port2);
    pins = with_bit(pins, pin_ptt, form.local_ptt);
    pins = with_bit(pins, pin_tone, form.local_tone);
    std::uint32_t remote = settings.remote_pin_config;
    remote = with_flag(remote, pin_port1, form.remote_port1);
    remote = with_flag(remote, pin_port2, form.remote_port2);
    remote = with_flag(remote, pin_ptt, form.remote_ptt);
    remote = with_flag(remote, pin_tone, form.remote_tone);

    // No selection gives code 0; paddle-only sidetone exists on extended keyers only.
    std::uint8_t sidetone = static_cast<std::uint8_t>(form.sidetone + 1);
    if (form.sidetone < 0 || form.sidetone >= 10) sidetone = 0;
    if (form.paddle_only && keyer_link.extended != 0) sidetone |= sidetone_paddle_only;

    store(keyer.mode_register, mode);
    store(keyer.pin_config, pins);
    store(keyer.sidetone, sidetone);
    store(settings.remote_pin_config, remote);
    store(settings.net_flags, flags);
    settings.open_at_startup = form.open_at_startup ? 1 : 0;

    // With no port selected (none usable, or the configured one missing) the
    // configured port stays.
    if (form.com_port >= 0 && form.com_port < settings_state.setup_ports.count)
        settings.com_port = static_cast<std::uint32_t>(settings_state.setup_ports.numbers[form.com_port]);

    if (form.pot_lock) {
        station.pot_lock = 1;
        store(keyer.speed_wpm, 0);
        enable_speed_entry(false);
    } else {
        station.pot_lock = 0;
        std::uint8_t speed = 0;
        if (pot_speed_to_take(keyer, speed))
            store(keyer.speed_wpm, speed);
        else if (keyer.speed_wpm == 0)
            store(keyer.speed_wpm, keyer.min_wpm);
        show_speed(keyer.speed_wpm);
        enable_speed_entry(true);
    }
}

// Step 4: the network fields are stored whatever the checks found.
void store_network_settings(const SetupForm& form) {
    std::uint32_t flags = settings.net_flags;
    flags = with_flag(flags, net_local_keyer_off, !form.keyer_on);
    flags = with_flag(flags, net_address_override, form.address_override);
    flags = with_flag(flags, net_letter_paddle, form.letter_paddle);

    // The whole field is rewritten, so no byte of an older, longer name stays behind.
    char host[settings_text_size] = {};
    std::memcpy(host, form.host, strnlen(form.host, settings_text_size - 1));
    std::memcpy(settings.host, host, sizeof host);

    settings.tcp_port = setup_read_number(form.tcp_port);

    std::uint32_t mode = net_mode_off;
    if (form.net_client) mode = net_mode_client;
    if (form.net_server) mode = net_mode_server;
    if (form.net_off) mode = net_mode_off;
    store(settings.net_flags, (flags & ~net_mode_mask) | mode);
}

}  // namespace

SetupDoneResult setup_done(SetupForm& form) {
    SetupDoneResult result{};
    const bool numbers_passed = store_keyer_numbers(form, result);
    const bool limits_passed = store_speed_pot_limits(form, result);
    const bool passed = numbers_passed && limits_passed;
    if (passed) store_keyer_settings(form);
    store_network_settings(form);
    if (passed) {
        settings_save();
        link_push_defaults();
    }
    result.close = passed;
    return result;
}
