// The one reset of program state: whatever an earlier case left in a subsystem's record,
// the next starts from the record as at program start; only the config path stays.
#include "station_fixture.h"

#include "messages/message_state.h"
#include "settings/settings_state.h"

#include <cstring>

namespace {

// One row of the table: leave() dirties a global record directly, and fresh() tells whether it
// reads as at program start. The lambdas capture nothing, so they convert to plain function
// pointers and reach the records as globals.
struct Leftover {
    const char* name;
    void (*leave)();  // what a case leaves behind
    bool (*fresh)();  // the record as at program start
};

const Leftover leftovers[] = {
    {"a keyed connection on which the peer proved the key and was obeyed",
     [] {
         peer_link.auth_proved = true;
         peer_link.auth_obeyed = 3;
         peer_link.auth_connection = 5;
     },
     [] { return !peer_link.auth_proved && peer_link.auth_obeyed == 0 && peer_link.auth_connection == 0; }},
    {"a link key and a handshake under way",
     [] {
         peer_link.key.size = 32;
         // Slot 3 rather than slot 0, so a reset that restored just the first slot would fail. An
         // idle slot holds no_socket, which is what fresh() compares with.
         peer_link.handshake_pool[3].socket = 9;
     },
     [] { return peer_link.key.size == 0 && peer_link.handshake_pool[3].socket == no_socket; }},
    {"a datagram path that carries",
     [] {
         peer_link.datagram.ready = true;
         peer_link.datagram.peer_address = 0x0100007F;
         peer_link.datagram.send_sequence = 4;
     },
     [] {
         return !peer_link.datagram.ready && peer_link.datagram.peer_address == 0 &&
                peer_link.datagram.send_sequence == 0;
     }},
    {"an extended keyer with paddle changes waiting",
     [] {
         keyer_link.version = 23;
         keyer_link.extended = 1;
         paddle_queue_put(0x03);
     },
     [] {
         std::uint8_t waiting[paddle_queue_size];
         // The version is tested first, so while the row is still dirty the && chain stops there
         // and the queue is not read. The waiting change is therefore still queued when the reset
         // runs.
         return keyer_link.version == 0 && keyer_link.extended == 0 && keyer_link.paddle_requested == 0 &&
                paddle_queue_take(waiting) == 0;
     }},
    {"a message stopped inside a [K token",
     [] {
         message_state.playing = 9;
         message_state.starts = 1;
         message_state.decoder.state = 2;
         message_state.decoder.command = 0x19;
     },
     [] {
         return message_state.playing == 0 && message_state.starts == 0 && message_state.decoder.state == 0 &&
                message_state.decoder.command == 0;
     }},
    {"a foreign config file not kept, and the setup dialog's ports",
     [] {
         settings_state.file_unkept = true;
         setup_ports_add(3);
     },
     [] { return !settings_state.file_unkept && settings_state.setup_ports.count == 0; }},
    {"a Client's try again opening quietly", [] { station.client_relink.opening_quietly = true; },
     [] { return !station.client_relink.opening_quietly; }},
};

// The reset before leave() keeps rows independent of each other. ASSERT_FALSE then proves that the
// row really disturbs the record; without it, a row that wrote the starting values would pass
// whatever the reset did.
TEST(StationStateReset, EveryRecordStartsAsAtProgramStart) {
    for (const Leftover& c : leftovers) {
        station_test_reset();
        c.leave();
        ASSERT_FALSE(c.fresh()) << c.name << ": the case leaves nothing behind";
        station_test_reset();
        EXPECT_TRUE(c.fresh()) << c.name;
    }
}

TEST(StationStateReset, KeepsTheConfigPath) {
    std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "%s", "/tmp/lonvar-kept.cfg");
    station_test_reset();
    EXPECT_STREQ(settings_state.config_path, "/tmp/lonvar-kept.cfg");
    // The reset keeps this path, so the case has to clear it by hand or later cases would inherit
    // it.
    settings_state.config_path[0] = 0;
}

}  // namespace
