// What the operator changes in the setup dialog, as the wide Setup event (Op::setup_fields)
// says it: which COM ports the dialog's probe finds, then changes of one control each (a
// field byte and a value byte), then Done or Cancel.
//
// A field byte picks any control of the form (field % setup_field_count): the twelve
// edits, the check boxes and radio buttons, the five lists, in the order of the form's
// own bindings. The value byte picks what goes into it:
// - a number edit (every edit but the IP address): value < 0xC0 types that number; from
//   0xC0 on, a text from a table of boundary and bad texts (250, 251, 65536, 2^32, "",
//   "abc", "-1", blanks, a text longer than the edit gives back...);
// - the IP address: a text from a table of addresses and names, good and bad;
// - a check box: value & 1 checks it, else clears it; a radio button is clicked;
// - a list: entry value % its entries (the COM port list has the ports the probe found).
#pragma once

#include "settings/setup_ports.h"
#include "station/setup_form.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace station_sequence {

// The ports the probe finds for the probe byte's low four bits: COM1, COM2, COM3, COM32.
inline constexpr int setup_probe_ports[4] = {1, 2, 3, setup_port_max};
// The ports the older Setup events (setup_done, setup_cancel) always find.
inline constexpr std::uint8_t setup_probe_first_three = 0x07;

// Fills the dialog's port table as its probe would: the ports found, in number order.
void setup_probe(std::uint8_t probe);
std::string setup_probe_text(std::uint8_t probe);

// The text a number edit gets from a value byte, and the IP address edit's.
std::string setup_number_text(std::uint8_t value);
std::string setup_host_text(std::uint8_t value);

// One change in the operator's words, e.g. "types \"251\" into Weight", "checks Swap",
// "picks com3 in the COM port list".
std::string setup_change_text(std::uint8_t field, std::uint8_t value, std::uint8_t probe);

// Makes the change as the dialog would: an edit holds the text as far as the dialog reads
// it back (setup_text_size - 1 characters), a box, a radio or a list takes its state, and
// the controls the dialog reacts to (the network radios, "On", "IP Addr Override", the
// role list) update the enabled states. A disabled control cannot be changed: false, and
// the form stays as it was. Uses settings_state.setup_ports for the COM port list.
bool setup_change_apply(SetupForm& form, std::uint8_t field, std::uint8_t value);

}  // namespace station_sequence
