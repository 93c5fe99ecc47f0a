#include "sequence/setup_changes.h"

#include "sequence/sequence_events.h"
#include "settings/setup_ports.h"

#include <cstdio>
#include <iterator>

namespace station_sequence {

namespace {

constexpr int text_fields = static_cast<int>(std::size(setup_text_bindings));
constexpr int check_fields = static_cast<int>(std::size(setup_check_bindings));

// Numbers below this are typed as they are; from it on the value picks a text below.
constexpr std::uint8_t first_special = 0xC0;

// What an operator may type into a number edit besides a plain small number: the edges
// of every range Done checks (10 to 90, 33 to 66, 0 to 250, 5 to 99, a TCP port), numbers
// past 8, 16 and 32 bits, and texts that are no number at all.
const std::string& special_number(std::uint8_t value) {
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
    static const std::string texts[] = {
        "127.0.0.1", "shack", "", "10.1.2.3", "256.0.0.1", "127.0.0", "1.2.3.4.5", " 127.0.0.1",
        "127.0.0.1 ", "nowhere", "Shack", "0.0.0.0", "255.255.255.255", "::1", "1.2.3.04",
        "s" + std::string(254, 'x'),          // a name as long as the record holds
        "127.0.0.1" + std::string(300, '1'),  // longer than the dialog reads back
    };
    return texts[value % std::size(texts)];
}

const char* control_name(int id) {
    switch (id) {
    case IDC_SETUP_RATIO: return "Ratio";
    case IDC_SETUP_COMP: return "Comp";
    case IDC_SETUP_FIRST_EXT: return "1stExt";
    case IDC_SETUP_SAMPLE: return "Sample";
    case IDC_SETUP_WEIGHT: return "Weight";
    case IDC_SETUP_LEAD_IN: return "LeadIn";
    case IDC_SETUP_TAIL: return "Tail";
    case IDC_SETUP_FARNS: return "Farns";
    case IDC_SETUP_MAX_WPM: return "Max WPM";
    case IDC_SETUP_MIN_WPM: return "Min WPM";
    case IDC_SETUP_ADDRESS: return "IP Address";
    case IDC_SETUP_PORT: return "IP Port";
    case IDC_SETUP_OPEN_AT_STARTUP: return "Open TCP/IP Connection (at start-up)";
    case IDC_SETUP_SWAP: return "Swap";
    case IDC_SETUP_AUTOSPACE: return "AutoSpace";
    case IDC_SETUP_CT_SPACING: return "CT Spacing";
    case IDC_SETUP_PADDLE_DOG: return "Paddle Dog";
    case IDC_SETUP_PADDLE_ECHO: return "Paddle Echo";
    case IDC_SETUP_SERIAL_ECHO: return "Serial Echo";
    case IDC_SETUP_LETTER_PADDLE: return "Letter Paddle";
    case IDC_SETUP_PADDLE_ONLY: return "Paddle Only";
    case IDC_SETUP_POT_LOCK: return "Pot Lock";
    case IDC_SETUP_REMOTE_PORT1: return "Remote ZT Port1";
    case IDC_SETUP_REMOTE_PORT2: return "Remote ZT Port2";
    case IDC_SETUP_REMOTE_PTT: return "Remote ZT PTT";
    case IDC_SETUP_REMOTE_TONE: return "Remote ZT Tone";
    case IDC_SETUP_KEYER_ON: return "Local ZT On";
    case IDC_SETUP_LOCAL_PORT1: return "Local ZT Port1";
    case IDC_SETUP_LOCAL_PORT2: return "Local ZT Port2";
    case IDC_SETUP_LOCAL_PTT: return "Local ZT PTT";
    case IDC_SETUP_LOCAL_TONE: return "Local ZT Tone";
    case IDC_SETUP_NET_OFF: return "Network Off";
    case IDC_SETUP_NET_CLIENT: return "Net Client";
    case IDC_SETUP_NET_SERVER: return "Net Server";
    case IDC_SETUP_ADDRESS_OVERRIDE: return "IP Addr Override";
    case IDC_SETUP_CW_MODE: return "CW Mode";
    case IDC_SETUP_PADDLE_HANG: return "Paddle Hang";
    case IDC_SETUP_SIDETONE: return "Sidetone Frequency";
    case IDC_SETUP_COM_PORT: return "Local ZT COM port";
    case IDC_SETUP_ROLE: return "role";
    default: return "?";
    }
}

bool is_radio(int id) { return id == IDC_SETUP_NET_OFF || id == IDC_SETUP_NET_CLIENT || id == IDC_SETUP_NET_SERVER; }

template <std::size_t N>
const char* entry(const char* const (&entries)[N], std::uint8_t value) {
    return entries[value % N];
}

int ports_found(std::uint8_t probe, int* numbers) {
    int count = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (probe & (1u << bit)) numbers[count++] = setup_probe_ports[bit];
    return count;
}

}  // namespace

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

std::string setup_number_text(std::uint8_t value) {
    return value < first_special ? std::to_string(value) : special_number(value);
}

std::string setup_host_text(std::uint8_t value) { return host_text(value); }

std::string setup_change_text(std::uint8_t field, std::uint8_t value, std::uint8_t probe) {
    const int f = field % setup_field_count;
    if (f < text_fields) {
        const int id = setup_text_bindings[f].id;
        const std::string text = id == IDC_SETUP_ADDRESS ? host_text(value) : setup_number_text(value);
        return "types " + quoted_text(text) + " into " + control_name(id);
    }
    if (f < text_fields + check_fields) {
        const int id = setup_check_bindings[f - text_fields].id;
        if (is_radio(id)) return std::string("clicks ") + control_name(id);
        return std::string(value & 1 ? "checks " : "clears ") + control_name(id);
    }
    const int id = setup_list_bindings[f - text_fields - check_fields].id;
    const char* picked = "?";
    std::string port;
    switch (id) {
    case IDC_SETUP_CW_MODE: picked = entry(setup_cw_mode_entries, value); break;
    case IDC_SETUP_PADDLE_HANG: picked = entry(setup_paddle_hang_entries, value); break;
    case IDC_SETUP_SIDETONE: picked = entry(setup_sidetone_entries, value); break;
    case IDC_SETUP_ROLE: picked = entry(setup_role_entries, value); break;
    case IDC_SETUP_COM_PORT: {
        int numbers[4];
        const int count = ports_found(probe, numbers);
        if (count == 0) return "picks a port in the empty Local ZT COM port list";
        port = "com" + std::to_string(numbers[value % count]);
        picked = port.c_str();
        break;
    }
    default: break;
    }
    return std::string("picks ") + picked + " in the " + control_name(id) + " list";
}

bool setup_change_apply(SetupForm& form, std::uint8_t field, std::uint8_t value) {
    const int f = field % setup_field_count;
    if (f < text_fields) {
        const SetupTextBinding& edit = setup_text_bindings[f];
        if (!setup_enabled(form, edit.id)) return false;
        const std::string text = edit.id == IDC_SETUP_ADDRESS ? host_text(value) : setup_number_text(value);
        std::snprintf(form.*edit.field, setup_text_size, "%s", text.c_str());
        return true;
    }
    if (f < text_fields + check_fields) {
        const SetupCheckBinding& box = setup_check_bindings[f - text_fields];
        if (!setup_enabled(form, box.id)) return false;
        if (is_radio(box.id)) {
            // One radio of the group: a click checks it and clears the others.
            form.net_off = box.id == IDC_SETUP_NET_OFF;
            form.net_client = box.id == IDC_SETUP_NET_CLIENT;
            form.net_server = box.id == IDC_SETUP_NET_SERVER;
            setup_control_changed(form, box.id);
            return true;
        }
        const bool checked = (value & 1) != 0;
        // A box already in that state is not clicked.
        if (form.*box.field == checked) return true;
        form.*box.field = checked;
        setup_control_changed(form, box.id);
        return true;
    }
    const SetupListBinding& list = setup_list_bindings[f - text_fields - check_fields];
    if (!setup_enabled(form, list.id)) return false;
    int entries = 0;
    switch (list.id) {
    case IDC_SETUP_CW_MODE: entries = static_cast<int>(std::size(setup_cw_mode_entries)); break;
    case IDC_SETUP_PADDLE_HANG: entries = static_cast<int>(std::size(setup_paddle_hang_entries)); break;
    case IDC_SETUP_SIDETONE: entries = static_cast<int>(std::size(setup_sidetone_entries)); break;
    case IDC_SETUP_ROLE: entries = static_cast<int>(std::size(setup_role_entries)); break;
    case IDC_SETUP_COM_PORT: entries = setup_port_numbers.count; break;
    default: break;
    }
    if (entries == 0) return false;  // an empty list offers nothing to pick
    const int position = value % entries;
    if (form.*list.field == position) return true;
    form.*list.field = position;
    setup_control_changed(form, list.id);
    return true;
}

}  // namespace station_sequence
