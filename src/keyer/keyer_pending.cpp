// Placeholder for the keyer link until the serial port and attachment are built:
// the Open action reports that no COM port could be opened, and every request finds
// no keyer attached.
#include "keyer/keyer.h"

#include "app/main_window.h"
#include "resources/resource_ids.h"

#include <cstdio>

// keyer_attach.cpp defines these two as well, so a program can link only one of the two files.
// Nothing here raises keyer_extended, so keyer_pushbutton_report stays false.
std::atomic<std::uint8_t> local_keyer_version{0};
std::atomic<std::uint8_t> keyer_extended{0};

int keyer_open_for_station() {
    // Room enough: 12 fixed characters, at most 10 digits of a 32-bit number and the terminator
    // make 23 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "\r\nOpen Com:%u ", static_cast<unsigned>(settings.com_port));
    pane_append(IDC_TYPING_PANE, text);
    pane_append(IDC_TYPING_PANE, "Com Open Failed!");
    pane_append(IDC_TYPING_PANE, "\r\nCheck com port settings.");
    return 0;
}

// From here on each call answers -9 without reading its argument, storing a wish or waking a
// writer.
int keyer_detach() { return keyer_not_attached; }
int keyer_load_defaults(const KeyerDefaults&) { return keyer_not_attached; }
int keyer_set_speed(std::uint8_t) { return keyer_not_attached; }
int keyer_set_tune(int) { return keyer_not_attached; }
int keyer_set_pause(int) { return keyer_not_attached; }
int keyer_send_paddle(std::uint8_t) { return keyer_not_attached; }
int keyer_clear() { return keyer_not_attached; }
int keyer_backspace() { return keyer_not_attached; }
int keyer_request_pot() { return keyer_not_attached; }
int keyer_select_legacy_mode() { return keyer_not_attached; }
int keyer_select_extended_mode() { return keyer_not_attached; }
int keyer_set_mode(std::uint8_t) { return keyer_not_attached; }
int keyer_set_sidetone(std::uint8_t) { return keyer_not_attached; }
int keyer_set_weight(std::uint8_t) { return keyer_not_attached; }
int keyer_set_lead_tail(std::uint8_t, std::uint8_t) { return keyer_not_attached; }
int keyer_set_pot_range(std::uint8_t, std::uint8_t) { return keyer_not_attached; }
int keyer_set_first_extension(std::uint8_t) { return keyer_not_attached; }
int keyer_set_key_comp(std::uint8_t) { return keyer_not_attached; }
int keyer_set_farnsworth(std::uint8_t) { return keyer_not_attached; }
int keyer_set_switchpoint(std::uint8_t) { return keyer_not_attached; }
int keyer_set_ratio(std::uint8_t) { return keyer_not_attached; }
int keyer_set_pin_config(std::uint8_t) { return keyer_not_attached; }
int keyer_queue_char(std::uint8_t) { return keyer_not_attached; }
// The -9 counts as true in a bare condition, so callers must compare with 1 to learn that the ring
// is full.
int keyer_ring_full() { return keyer_not_attached; }
// Check for -9 before testing status bits: -9 & 0x3F is 0x37, which would read as hold, break-in,
// busy and wait together.
int keyer_last_status() { return keyer_not_attached; }
