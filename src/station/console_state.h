// The console state: the handful of program-wide flags that every subsystem reads.
//
// One instance for the whole run. The window thread, the keyer reader and the message
// sender share it without a lock, so every flag is an atomic word or byte written whole.
#pragma once

#include <atomic>
#include <cstdint>

struct ConsoleState {
    std::atomic<std::uint32_t> peer_connected{0};  // a peer station is connected
    std::atomic<std::uint32_t> peer_pending{0};    // a Server listens or a Client's connect runs
    std::atomic<std::uint32_t> peer_busy{0};       // the peer's keyer reported a nearly full buffer
    std::atomic<std::uint32_t> keyer_online{0};    // Open attached the local keyer
    std::atomic<std::uint8_t> pause_on{0};         // Pause button reads "Go"
    std::atomic<std::uint8_t> tune_on{0};          // Tune button reads "Off" (key held down)
    std::atomic<std::uint32_t> pot_lock{0};        // speed follows the keyer's pot; WPM edit disabled
    std::atomic<std::uint8_t> ping_counter{0};     // value of the next keep-alive packet
    std::atomic<std::uint8_t> keyer_status_byte{0};  // the local keyer's last status bits
    char os_name[16] = {};                          // short name of the running Windows version
};

extern ConsoleState console;
