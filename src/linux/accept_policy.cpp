#include "linux/accept_policy.h"

namespace {

// Set once at start-up, before the main loop accepts anything; read on the main thread.
std::vector<AllowRule> allowed;

}  // namespace

void net_allow_only(const std::vector<AllowRule>& rules) { allowed = rules; }

bool net_accept_allowed(std::uint32_t address) { return allow_address(allowed, address); }
