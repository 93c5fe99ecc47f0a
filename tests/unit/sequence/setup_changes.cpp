/*
 * Decodes a field byte and a value byte into one change of the setup dialog, either as words for
 * the log or as an edit of a SetupForm. The two routes, setup_change_text and setup_change_apply,
 * pick control and entry by the same arithmetic and must be changed together, or the log would
 * tell of a change that was not made. They differ for the COM port list: the words work from the
 * probe byte, the edit from settings_state.setup_ports. So setup_probe has to run first, with the
 * same probe byte.
 */
#include "sequence/setup_changes.h"

#include "sequence/sequence_events.h"
#include "settings/settings_state.h"

#include <cstdio>
#include <iterator>

namespace station_sequence {

namespace {

// A reduced field number counts through the text bindings, then the check bindings, then the list
// bindings. The two sizes here are the offsets to subtract, so setup_field_count has to equal the
// three tables' sizes together, or the last index would run past setup_list_bindings.
constexpr int text_fields = static_cast<int>(std::size(setup_text_bindings));
constexpr int check_fields = static_cast<int>(std::size(setup_check_bindings));

// Numbers below this are typed as they are; from it on the value picks a text below.
constexpr std::uint8_t first_special = 0xC0;

// What an operator may type into a number edit besides a plain small number: the edges
// of every range Done checks (10 to 90, 33 to 66, 0 to 250, 5 to 99, a TCP port), numbers
// past 8, 16 and 32 bits, and texts that are no number at all.
const std::string& special_number(std::uint8_t value) {
    // Built once and kept, so the returned reference stays valid. 0xC0 gives "200" and 0xC3 gives
    // "251"; with 45 texts for 64 values, 0xED starts again at "200". Inserting a text shifts what
    // later values mean in sequences already kept.
    static const std::string texts[] = {
        "200", "249", "250", "251", "252", "254", "255", "256", "257", "300", "511", "999", "1000",
        "3890", "65535", "65536", "65537", "70000", "2147483648", "4294967295", "4294967296",
        "18446744073709551616", "99999999999999999999999", "0", "00", "045", " 45 ", "\t33\t",
        std::string(24, '0') + "90",
        std::string(252, '0') + "050",  // 255 characters: all of it reaches Done
        std::string(297, '0') + "050",  // 300: the dialog reads back the zeros only
        "", " ", "abc", "-1", "+5", "4 5", "5x", "0x10", "1e2", "12.5", "50,", "IV", "\xB2", "5\x01",
    };
    return texts[(value - first_special) % std::size(texts)];
}

// The IP address edit: an address, the name the fake resolves, and what a slip of the
// hand or a wrong paste gives.
const std::string& host_text(std::uint8_t value) {
    // The whole byte range wraps over these 17 texts: 1 and 18 both give "shack".
    static const std::string texts[] = {
        "127.0.0.1", "shack", "", "10.1.2.3", "256.0.0.1", "127.0.0", "1.2.3.4.5", " 127.0.0.1",
        "127.0.0.1 ", "nowhere", "Shack", "0.0.0.0", "255.255.255.255", "::1", "1.2.3.04",
        "s" + std::string(254, 'x'),          // a name as long as the record holds
        "127.0.0.1" + std::string(300, '1'),  // longer than the dialog reads back
    };
    return texts[value % std::size(texts)];
}

// Used for the wording only; a field without a case here shows as "?" and can still be changed.
const char* control_name(SetupField id) {
    switch (id) {
    case SetupField::ratio: return "Ratio";
    case SetupField::key_comp: return "Comp";
    case SetupField::first_extension: return "1stExt";
    case SetupField::sample: return "Sample";
    case SetupField::weight: return "Weight";
    case SetupField::lead_in: return "LeadIn";
    case SetupField::tail: return "Tail";
    case SetupField::farnsworth: return "Farns";
    case SetupField::max_wpm: return "Max WPM";
    case SetupField::min_wpm: return "Min WPM";
    case SetupField::host: return "IP Address";
    case SetupField::tcp_port: return "IP Port";
    case SetupField::open_at_startup: return "Open TCP/IP Connection (at start-up)";
    case SetupField::swap: return "Swap";
    case SetupField::autospace: return "AutoSpace";
    case SetupField::ct_spacing: return "CT Spacing";
    case SetupField::paddle_dog: return "Paddle Dog";
    case SetupField::paddle_echo: return "Paddle Echo";
    case SetupField::serial_echo: return "Serial Echo";
    case SetupField::letter_paddle: return "Letter Paddle";
    case SetupField::paddle_only: return "Paddle Only";
    case SetupField::pot_lock: return "Pot Lock";
    case SetupField::remote_port1: return "Remote ZT Port1";
    case SetupField::remote_port2: return "Remote ZT Port2";
    case SetupField::remote_ptt: return "Remote ZT PTT";
    case SetupField::remote_tone: return "Remote ZT Tone";
    case SetupField::keyer_on: return "Local ZT On";
    case SetupField::local_port1: return "Local ZT Port1";
    case SetupField::local_port2: return "Local ZT Port2";
    case SetupField::local_ptt: return "Local ZT PTT";
    case SetupField::local_tone: return "Local ZT Tone";
    case SetupField::net_off: return "Network Off";
    case SetupField::net_client: return "Net Client";
    case SetupField::net_server: return "Net Server";
    case SetupField::address_override: return "IP Addr Override";
    case SetupField::cw_mode: return "CW Mode";
    case SetupField::paddle_hang: return "Paddle Hang";
    case SetupField::sidetone: return "Sidetone Frequency";
    case SetupField::com_port: return "Local ZT COM port";
    case SetupField::role: return "role";
    default: return "?";
    }
}

// The network radios sit among the check bindings but behave as a group, so both routes ask this
// before they treat a field as a box.
bool is_radio(SetupField id) { return id == SetupField::net_off || id == SetupField::net_client || id == SetupField::net_server; }

// Wraps as setup_change_apply does for its position, so the words name the entry that gets picked.
template <std::size_t N>
const char* entry(const char* const (&entries)[N], std::uint8_t value) {
    return entries[value % N];
}

// Writes the found ports to the front of `numbers`, which needs room for four, and returns how
// many; the rest stays unset. Only the low four bits count: 0x05 gives 1 and 3 and returns 2.
int ports_found(std::uint8_t probe, int* numbers) {
    int count = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (probe & (1u << bit)) numbers[count++] = setup_probe_ports[bit];
    return count;
}

}  // namespace

// Clearing first keeps the ports of an earlier setup event out of this one's list.
void setup_probe(std::uint8_t probe) {
    setup_ports_clear();
    int numbers[4];
    const int count = ports_found(probe, numbers);
    for (int i = 0; i < count; ++i) setup_ports_add(numbers[i]);
}

std::string setup_probe_text(std::uint8_t probe) {
    int numbers[4];
    const int count = ports_found(probe, numbers);
    if (count == 0) return "the probe finds no COM port";
    std::string text = "the probe finds";
    for (int i = 0; i < count; ++i) text += (i ? ", com" : " com") + std::to_string(numbers[i]);
    return text;
}

// Values up to 191 are typed as they are, so 45 gives "45"; 192 (0xC0) is the first taken from the
// table.
std::string setup_number_text(std::uint8_t value) {
    return value < first_special ? std::to_string(value) : special_number(value);
}

std::string setup_host_text(std::uint8_t value) { return host_text(value); }

// Looks at no form, so it words a change even when the control is disabled and nothing will
// happen.
std::string setup_change_text(std::uint8_t field, std::uint8_t value, std::uint8_t probe) {
    const int f = field % setup_field_count;
    if (f < text_fields) {
        const SetupField id = setup_text_bindings[f].field;
        const std::string text = id == SetupField::host ? host_text(value) : setup_number_text(value);
        return "types " + quoted_text(text) + " into " + control_name(id);
    }
    if (f < text_fields + check_fields) {
        const SetupField id = setup_check_bindings[f - text_fields].field;
        // A click on a radio has no off state, so the value byte plays no part.
        if (is_radio(id)) return std::string("clicks ") + control_name(id);
        return std::string(value & 1 ? "checks " : "clears ") + control_name(id);
    }
    const SetupField id = setup_list_bindings[f - text_fields - check_fields].field;
    const char* picked = "?";
    // Declared outside the switch because `picked` points into it until the sentence is put
    // together.
    std::string port;
    switch (id) {
    case SetupField::cw_mode: picked = entry(setup_cw_mode_entries, value); break;
    case SetupField::paddle_hang: picked = entry(setup_paddle_hang_entries, value); break;
    case SetupField::sidetone: picked = entry(setup_sidetone_entries, value); break;
    case SetupField::role: picked = entry(setup_role_entries, value); break;
    case SetupField::com_port: {
        int numbers[4];
        const int count = ports_found(probe, numbers);
        // Leaves before the modulo below would divide by zero.
        if (count == 0) return "picks a port in the empty Local ZT COM port list";
        port = "com" + std::to_string(numbers[value % count]);
        picked = port.c_str();
        break;
    }
    default: break;
    }
    return std::string("picks ") + picked + " in the " + control_name(id) + " list";
}

// True also covers a control that already was as asked; false means disabled or an empty list.
// Enabled states are read from the form as earlier changes left it, so the order of changes
// matters.
bool setup_change_apply(SetupForm& form, std::uint8_t field, std::uint8_t value) {
    const int f = field % setup_field_count;
    if (f < text_fields) {
        const SetupTextBinding& edit = setup_text_bindings[f];
        if (!setup_enabled(form, edit.field)) return false;
        const std::string text = edit.field == SetupField::host ? host_text(value) : setup_number_text(value);
        // Cuts the text to setup_text_size - 1 characters and ends it with a 0, which is how an
        // overlong paste loses its tail.
        std::snprintf(form.*edit.value, setup_text_size, "%s", text.c_str());
        return true;
    }
    if (f < text_fields + check_fields) {
        const SetupCheckBinding& box = setup_check_bindings[f - text_fields];
        if (!setup_enabled(form, box.field)) return false;
        if (is_radio(box.field)) {
            // One radio of the group: a click checks it and clears the others.
            form.net_off = box.field == SetupField::net_off;
            form.net_client = box.field == SetupField::net_client;
            form.net_server = box.field == SetupField::net_server;
            // Called once all three flags are set, and even when this radio was already the chosen
            // one, unlike a box.
            setup_control_changed(form, box.field);
            return true;
        }
        const bool checked = (value & 1) != 0;
        // A box already in that state is not clicked.
        if (form.*box.value == checked) return true;
        form.*box.value = checked;
        // Gets only the form and the field, so the new value has to be stored before the call.
        setup_control_changed(form, box.field);
        return true;
    }
    const SetupListBinding& list = setup_list_bindings[f - text_fields - check_fields];
    if (!setup_enabled(form, list.field)) return false;
    int entries = 0;
    switch (list.field) {
    case SetupField::cw_mode: entries = static_cast<int>(std::size(setup_cw_mode_entries)); break;
    case SetupField::paddle_hang: entries = static_cast<int>(std::size(setup_paddle_hang_entries)); break;
    case SetupField::sidetone: entries = static_cast<int>(std::size(setup_sidetone_entries)); break;
    case SetupField::role: entries = static_cast<int>(std::size(setup_role_entries)); break;
    // The count comes from the table setup_probe filled; with no ports it is 0 and the pick fails
    // below.
    case SetupField::com_port: entries = settings_state.setup_ports.count; break;
    default: break;
    }
    if (entries == 0) return false;  // an empty list offers nothing to pick
    // With com1 to com3 found, value 7 gives position 1, the second entry, and setup_change_text
    // says com2 for the same byte.
    const int position = value % entries;
    if (form.*list.value == position) return true;
    form.*list.value = position;
    setup_control_changed(form, list.field);
    return true;
}

}  // namespace station_sequence
