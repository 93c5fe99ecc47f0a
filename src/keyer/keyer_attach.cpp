// Attaching and detaching the keyer, and the keyer half of the Open action with its
// connect log.
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "keyer/keyer_port.h"

#include "station/console_state.h"
#include "station/main_window.h"
#include "station/relay.h"
#include "resources/resource_ids.h"

#include <cstdio>

std::atomic<std::uint8_t> local_keyer_version{0};
std::atomic<std::uint8_t> keyer_extended{0};

namespace {

constexpr int attach_no_echo = -1;
constexpr int attach_echo_mismatch = -2;
constexpr int attach_no_version = -3;
constexpr int attach_no_threads = -11;

constexpr std::uint8_t first_extended_version = 20;

void write_byte(std::uint8_t byte) { keyer_write(&byte, 1); }

const char* port_failure_text(int code) {
    switch (code) {
    case port_set_state_failed: return "SetComState Failed!";
    case port_get_state_failed: return "GetComState Failed!";
    case port_open_failed: return "Com Open Failed!";
    default: return "Unknown Com Error!";
    }
}

const char* attach_failure_text(int code) {
    switch (code) {
    case attach_no_version: return "ZT does not respond";
    case attach_echo_mismatch: return "Echo Mismatch";
    case attach_no_echo: return "No Echo Response";
    default: return "Keyer Threads Failed";
    }
}

}  // namespace

void keyer_port_name(unsigned port_number, char* out, std::size_t size) {
    if (port_number < 10)
        std::snprintf(out, size, "com%u:", port_number);
    else
        std::snprintf(out, size, "\\\\.\\COM%u", port_number);
}

int keyer_attach(std::uint8_t* version_out) {
    for (int i = 0; i < 3; ++i) write_byte(0x13);
    const std::uint8_t echo_test[3] = {0x00, 0x04, keyer_echo_test_byte};
    keyer_write(echo_test, sizeof echo_test);
    std::uint8_t reply = 0;
    if (keyer_read(&reply, 1) == 0) return attach_no_echo;
    if (reply != keyer_echo_test_byte) return attach_echo_mismatch;
    const std::uint8_t host_open[2] = {0x00, 0x02};
    keyer_write(host_open, sizeof host_open);
    if (keyer_read(&reply, 1) == 0) return attach_no_version;
    keyer_port_after_handshake();
    *version_out = reply;
    // Known before the reader starts, so that its first status byte is read right.
    keyer_extended = reply >= first_extended_version ? 1 : 0;

    send_ring_empty();
    // What an earlier attachment's keyer said says nothing of this one: a hold bit left
    // over would refuse every typed key until the keyer happened to report again.
    keyer_link.last_status = 0;
    keyer_link.break_in_pending = 0;
    keyer_link.releases_written = keyer_link.releases_asked.load();
    console.keyer_status_byte = 0;
    pot_speed_from_keyer = 0;
    keyer_link.attached = 1;
    keyer_link.host_close_pending = 0;
    keyer_link.reader_running = 1;
    if (!keyer_loops_start()) {
        keyer_link.attached = 0;
        keyer_link.reader_running = 0;
        return attach_no_threads;
    }
    return 0;
}

int keyer_detach() {
    if (keyer_link.attached == 0) return keyer_not_attached;
    keyer_link.attached = 0;  // requests refuse from here on
    keyer_link.host_close_pending = 1;
    keyer_wake_writer();
    keyer_link.reader_running = 0;
    // The writer has put host close on the line by the time both loops have ended;
    // only then does DTR drop and the port close.
    keyer_loops_join();
    keyer_close_port();
    return 0;
}

void keyer_report_port(bool working) {
    if (!working) {
        window_set_text(IDC_LOCAL_KEYER_STATUS, "Local Zentor Port Failing");
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "Local Zentor V%u OnLine", static_cast<unsigned>(local_keyer_version));
    window_set_text(IDC_LOCAL_KEYER_STATUS, text);
}

int keyer_open_for_station() {
    char text[48];
    const unsigned port = settings.com_port;
    std::snprintf(text, sizeof text, "\r\nOpen Com:%u ", port);
    pane_append(IDC_TYPING_PANE, text);
    const int opened = keyer_open_port(port);
    if (opened != 0) {
        pane_append(IDC_TYPING_PANE, port_failure_text(opened));
        pane_append(IDC_TYPING_PANE, "\r\nCheck com port settings.");
        keyer_close_port();  // free for the next Open and for other programs
        return 0;
    }

    pane_append(IDC_TYPING_PANE, "\r\nAttach Local ZT: ");
    std::uint8_t version = 0;
    const int attached = keyer_attach(&version);
    if (attached != 0) {
        pane_append(IDC_TYPING_PANE, attach_failure_text(attached));
        keyer_close_port();
        return 0;
    }
    local_keyer_version = version;

    pane_append(IDC_TYPING_PANE, "\r\nLoad Local ZT settings...");
    keyer_load_defaults(settings.keyer_defaults);
    if (keyer_extended != 0)
        keyer_select_extended_mode();
    else
        keyer_select_legacy_mode();
    pane_append(IDC_TYPING_PANE, "Done");
    console.keyer_online = 1;
    keyer_report_port(true);
    return 1;
}
