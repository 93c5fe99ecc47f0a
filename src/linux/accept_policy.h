// Which stations a Server lets in (--allow): the list in force, kept apart from the
// socket layer that asks it on every accept.
#pragma once

#include "linux/rules/remote_allow.h"

#include <cstdint>
#include <vector>

// A Server lets in only these addresses (empty: every address).
void net_allow_only(const std::vector<AllowRule>& rules);

// Whether an accepted connection from `address` (network order) may stay.
bool net_accept_allowed(std::uint32_t address);
