// The main window without a screen: each control's text is kept in memory (so the
// station reads back what it wrote), and what an operator would watch goes to standard
// output: the connect log, the keyer and link status, the echo line gathered into lines.
#pragma once

#include <cstdint>
#include <string>

// The connect log's unfinished line goes out (the main loop calls this before it waits,
// so the steps of one action are gathered into their lines first).
void headless_flush_log();

// The echo line's unfinished line goes out once no echo came for a second.
void headless_echo_idle(std::uint64_t now_ms);
// When headless_echo_idle next has something to do; 0 when nothing waits.
std::uint64_t headless_echo_deadline();

// Everything still waiting goes out (at exit).
void headless_flush_all();

