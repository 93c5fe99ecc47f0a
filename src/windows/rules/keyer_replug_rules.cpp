#include "windows/rules/keyer_replug_rules.h"

#include "windows/rules/com_port_rules.h"

namespace {

constexpr unsigned longest_spacing_ticks = 15;  // 30 s

}  // namespace

bool keyer_port_back(bool opened, std::uint32_t error) { return setup_port_usable(opened, error); }

bool keyer_replug_due(KeyerReplug& replug, bool port_back) {
    if (!port_back) {
        // Pulled again (or never back): the next plug-in is a new device, tried at once.
        replug = {};
        return false;
    }
    if (replug.ticks_to_skip == 0) return true;
    --replug.ticks_to_skip;
    return false;
}

void keyer_replug_tried(KeyerReplug& replug, bool answered) {
    if (answered) {
        replug = {};
        return;
    }
    // Spaced 1, 2, 4, 8, then 15 ticks apart: the tick of the try itself counts as one.
    const unsigned spacing = replug.failed_tries >= 4 ? longest_spacing_ticks : 1u << replug.failed_tries;
    replug.ticks_to_skip = spacing - 1;
    if (replug.failed_tries < 4) ++replug.failed_tries;
}
