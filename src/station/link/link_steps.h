// The link's own steps, shared by the files that make up its life (link_lifecycle.cpp,
// link_pool.cpp). Window thread.
#pragma once

#include <cstdint>

// An accept that gave no connection: nothing to accept is no failure; any other failure
// is logged and ends the listening.
void link_accept_failed();
// A fresh connection starts with an empty receive buffer and a clean slate.
void link_connection_starts();
// The linked station has been silent past the limit at which its link ends.
bool link_silent_past_end();
// A link silent past its limit is over: logged, and the connection ended.
void link_end_silent_connection();
// The connection ends now, `log_text` in the typing pane first.
void link_end_connection(const char* log_text);
// "Link refused ADDRESS: WHY", at a bounded rate.
void link_log_refusal(std::uint32_t address, const char* why);
// A second station while one is linked: sent away, logged at a bounded rate.
void link_log_second_station();
