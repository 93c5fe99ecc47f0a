// Opening the setup dialog and its control handlers: what every control shows and
// which controls the operator may use.
#include "station/setup_form.h"

#include "station/station_state.h"
#include "messages/message_sender.h"
#include "settings/settings.h"
#include "settings/setup_ports.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes the array by reference so that sizeof gives its 256 bytes; a plain pointer would give the
// size of the pointer. A 32-bit value needs ten digits at most, so nothing is cut.
void show_number(char (&text)[setup_text_size], unsigned value) {
    std::snprintf(text, sizeof text, "%u", value);
}

// Touches only the fields listed; the others keep their state, so where two calls name the same
// field the later one wins.
void enable(SetupForm& form, std::initializer_list<SetupField> fields, bool on) {
    for (const SetupField field : fields) setup_enabled(form, field) = on;
}

// The COM port list and the local keyer's pins are usable only while the local keyer
// is on.
void enable_local_keyer_controls(SetupForm& form, bool on) {
    enable(form,
           {SetupField::com_port, SetupField::local_port1, SetupField::local_port2, SetupField::local_ptt,
            SetupField::local_tone},
           on);
}

// The reverse of the cw_modes table in setup_done(), and the positions follow
// setup_cw_mode_entries: change all three together. Mode bits 0x20 with pin bit 0x40 give 4,
// "UltimDit", which Done stores as the same two values. Should both pin bits be set, 0x80 decides.
int cw_mode_position(std::uint8_t mode_register, std::uint8_t pin_config) {
    switch (mode_register & mode_cw_mode_mask) {
    case 0x10: return 0;  // Iambic A
    case 0x00: return 1;  // Iambic B
    case 0x30: return 5;  // VibroBug
    default:              // one of the Ultimatic variants
        if (pin_config & 0x80) return 3;
        if (pin_config & 0x40) return 4;
        return 2;
    }
}

// Positions follow setup_role_entries and the roles table in setup_done(). With no selection, Done
// leaves the stored role bits as they are.
int role_position(std::uint32_t net_flags) {
    switch (net_role(net_flags)) {
    case net_role_converse: return 0;
    case net_role_control_point: return 1;
    case net_role_remote_side: return 2;
    default: return setup_no_selection;  // 0xC0 is never written; show nothing
    }
}

}  // namespace

// The enumerator's value is the index. The array's size is taken from SetupField::role, so role
// has to stay the last enumerator.
bool& setup_enabled(SetupForm& form, SetupField field) { return form.enabled[static_cast<int>(field)]; }
bool setup_enabled(const SetupForm& form, SetupField field) { return form.enabled[static_cast<int>(field)]; }

// Empty text gives 0 just as a typed 0 does; the caller's range check decides whether that passes.
std::uint32_t setup_read_number(const char* text) {
    const char* at = text;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at < '0' || *at > '9') return 0;
    // 64 bits leave room for the step past the limit: from the cap of 4294967296 one more digit
    // gives at most 42949672969, which is capped again, so a long text can't wrap round to a small
    // number.
    std::uint64_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(*at - '0');
        if (value > 0xFFFFFFFFu) value = 0x100000000u;  // stays "too large" however long
    }
    while (*at == ' ' || *at == '\t') ++at;
    // Text after the number voids all of it: "12 5" stops at the 5 and gives 0, not 12.
    if (*at != 0) return 0;
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// The network fields, the role list and "open at startup" are left out on purpose of this list's
// effect: they stay usable on a RemoteSide, so the operator can still choose another role.
void setup_enable_keyer_fields(SetupForm& form, bool on) {
    enable(form,
           {SetupField::ratio, SetupField::key_comp, SetupField::first_extension, SetupField::sample, SetupField::weight,
            SetupField::lead_in, SetupField::tail, SetupField::farnsworth, SetupField::swap, SetupField::autospace,
            SetupField::ct_spacing, SetupField::paddle_dog, SetupField::paddle_echo, SetupField::serial_echo,
            SetupField::remote_ptt, SetupField::remote_tone, SetupField::keyer_on, SetupField::letter_paddle,
            SetupField::max_wpm, SetupField::min_wpm, SetupField::pot_lock, SetupField::paddle_only,
            SetupField::sidetone, SetupField::paddle_hang, SetupField::cw_mode, SetupField::remote_port1,
            SetupField::remote_port2},
           on);
    enable_local_keyer_controls(form, on && form.keyer_on);
}

void setup_open(SetupForm& form) {
    // Has to come first: later steps rely on the cleared values, such as the radios that stay
    // clear for mode 3.
    std::memset(&form, 0, sizeof form);
    for (bool& on : form.enabled) on = true;  // as the template makes them

    const KeyerDefaults& keyer = settings.keyer_defaults;
    const std::uint32_t flags = settings.net_flags;
    const std::uint32_t mode = net_mode(flags);

    // A position in the probed port list, not a port number. Done looks the number up again and
    // keeps the stored port when the position lies outside the list.
    form.com_port = settings_state.setup_ports.configured_index;

    // The operator edits the settings a playing message is made of: stop it.
    message_stop();

    show_number(form.weight, keyer.weight);
    show_number(form.lead_in, keyer.lead_in);
    show_number(form.tail, keyer.tail);
    show_number(form.first_extension, keyer.first_extension);
    show_number(form.key_comp, keyer.key_comp);
    show_number(form.farnsworth, keyer.farnsworth_wpm);
    show_number(form.sample, keyer.paddle_switchpoint);
    show_number(form.ratio, keyer.dit_dah_ratio);

    form.pot_lock = station.pot_lock != 0;

    // Mode 3 matches no radio, so all three stay clear; Done then stores net_mode_off unless the
    // operator picks one.
    if (mode != 3) {
        form.net_off = mode == net_mode_off;
        form.net_client = mode == net_mode_client;
        form.net_server = mode == net_mode_server;
    }

    // form.keyer_on is not filled yet, which does no harm here: with false the local controls go
    // off whatever it holds.
    if (net_role(flags) == net_role_remote_side) setup_enable_keyer_fields(form, false);

    form.cw_mode = cw_mode_position(keyer.mode_register, keyer.pin_config);
    form.role = role_position(flags);
    // Done shifts the position back up by 4: position 2, "1.6 Word", is stored as 0x20 and read
    // here as 2 again.
    form.paddle_hang = (keyer.pin_config & pin_paddle_hang_mask) >> 4;
    form.open_at_startup = settings.open_at_startup != 0;

    // The settings hold the minimum and the width of the range, not the maximum: a minimum of 10
    // and a range of 25 show 35, and Done stores 35 - 10.
    show_number(form.max_wpm, unsigned{keyer.min_wpm} + keyer.wpm_range);
    show_number(form.min_wpm, keyer.min_wpm);

    // Without a keyer there is no pot for the speed to follow.
    if (station.keyer_online == 0) {
        setup_enabled(form, SetupField::pot_lock) = false;
        station.pot_lock = 0;
    } else {
        form.pot_lock = station.pot_lock != 0;
    }

    form.swap = keyer.mode_register & mode_swap;
    form.autospace = keyer.mode_register & mode_autospace;
    form.ct_spacing = keyer.mode_register & mode_ct_spacing;
    // The stored bit means "off", so the box shows its opposite; Done inverts it again.
    form.paddle_dog = (keyer.mode_register & mode_paddle_dog_off) == 0;
    form.paddle_echo = keyer.mode_register & mode_paddle_echo;
    form.serial_echo = keyer.mode_register & mode_serial_echo;

    form.local_port1 = keyer.pin_config & pin_port1;
    form.local_port2 = keyer.pin_config & pin_port2;
    form.local_ptt = keyer.pin_config & pin_ptt;
    form.local_tone = keyer.pin_config & pin_tone;
    form.remote_port1 = settings.remote_pin_config & pin_port1;
    form.remote_port2 = settings.remote_pin_config & pin_port2;
    form.remote_ptt = settings.remote_pin_config & pin_ptt;
    form.remote_tone = settings.remote_pin_config & pin_tone;
    form.paddle_only = keyer.sidetone & sidetone_paddle_only;
    // The paddle-only flag shares this byte, so it is masked away first. Codes 1 to 10 become
    // positions 0 to 9: code 4 gives position 3, "1000 Hz". Code 0 or one above 10 shows no
    // selection, which Done stores as 0.
    const int frequency_code = keyer.sidetone & sidetone_frequency_mask;
    form.sidetone = frequency_code >= 1 && frequency_code <= 10 ? frequency_code - 1 : setup_no_selection;

    form.keyer_on = (flags & net_local_keyer_off) == 0;
    // Only ever switches off: enabling here would undo what the RemoteSide role disabled above.
    if (!form.keyer_on) enable_local_keyer_controls(form, false);

    form.address_override = flags & net_address_override;
    form.letter_paddle = flags & net_letter_paddle;
    const std::string_view host = settings_text(settings.host);
    // Keeps one byte for the terminator, which a string_view does not promise: a host of 256
    // characters would show its first 255.
    const std::size_t shown = host.size() < setup_text_size - 1 ? host.size() : setup_text_size - 1;
    std::memcpy(form.host, host.data(), shown);
    form.host[shown] = 0;
    show_number(form.tcp_port, settings.tcp_port);

    // Assigned outright from the network mode and the override, so the role has no say in these
    // three. A server gets the host field only with the override set.
    setup_enabled(form, SetupField::host) =
        mode == net_mode_client || (mode == net_mode_server && (flags & net_address_override));
    setup_enabled(form, SetupField::tcp_port) = mode != net_mode_off;
    setup_enabled(form, SetupField::address_override) = mode == net_mode_server;
}

// The form must already hold the new value when this is called: the "On", override and role cases
// read it from there, while the radios go by the field alone.
void setup_control_changed(SetupForm& form, SetupField field) {
    switch (field) {
    case SetupField::net_off:
        enable(form, {SetupField::host, SetupField::tcp_port, SetupField::address_override}, false);
        enable(form, {SetupField::com_port, SetupField::keyer_on}, true);
        break;
    case SetupField::net_client:
        enable(form, {SetupField::host, SetupField::tcp_port, SetupField::keyer_on, SetupField::com_port}, true);
        enable(form, {SetupField::address_override}, false);
        break;
    case SetupField::net_server:
        enable(form, {SetupField::host, SetupField::keyer_on}, false);
        enable(form, {SetupField::tcp_port, SetupField::com_port, SetupField::address_override}, true);
        break;
    case SetupField::keyer_on:
        enable_local_keyer_controls(form, form.keyer_on);
        break;
    case SetupField::address_override:
        setup_enabled(form, SetupField::host) = form.address_override;
        break;
    case SetupField::role:
        // With no selection (-1) neither test holds and the fields keep their state. Enabling
        // still leaves the port list and local pins off while "On" is clear.
        if (form.role == 0 || form.role == 1) setup_enable_keyer_fields(form, true);
        if (form.role == 2) setup_enable_keyer_fields(form, false);
        break;
    default:
        break;
    }
}
