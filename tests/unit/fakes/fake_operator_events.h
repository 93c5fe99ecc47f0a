// The native stand-in for what the station says of who is linked: every line, in order.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> fake_operator_events;
