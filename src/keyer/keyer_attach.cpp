// Attaching and detaching the keyer: the handshake, and the orderly end of both loops.
#include "keyer/keyer.h"
#include "keyer/keyer_events.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_loops.h"
#include "keyer/keyer_port.h"
#include "keyer/keyer_protocol.h"

#include <cstdio>

namespace {

// Keyers of this version and above speak the extended command set.
constexpr std::uint8_t first_extended_version = 20;

void write_byte(std::uint8_t byte) { keyer_write(&byte, 1); }

}  // namespace

int keyer_attach(std::uint8_t* version_out) {
    for (int i = 0; i < reset_writes; ++i) write_byte(cmd_reset);
    keyer_write(echo_test_bytes, sizeof echo_test_bytes);
    std::uint8_t reply = 0;
    if (keyer_read(&reply, 1) == 0) return attach_no_echo;
    if (reply != keyer_echo_test_byte) return attach_echo_mismatch;
    keyer_write(host_open_bytes, sizeof host_open_bytes);
    if (keyer_read(&reply, 1) == 0) return attach_no_version;
    keyer_port_after_handshake();
    *version_out = reply;
    // Known before the reader starts, so that its first status byte is read right.
    keyer_link.extended = reply >= first_extended_version ? 1 : 0;

    send_ring_empty();
    // What an earlier attachment's keyer said says nothing of this one: a hold bit left
    // over would refuse every typed key until the keyer happened to report again.
    keyer_link.last_status = 0;
    keyer_link.break_in_pending = 0;
    keyer_link.break_in_began = 0;
    keyer_link.releases_written = keyer_link.releases_asked.load();
    keyer_fresh_attachment();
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
