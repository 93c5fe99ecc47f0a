// When the Windows program looks for the COM port of a keyer whose port failed (a USB
// adapter pulled) and tries to attach the keyer there again. Plain C++, so that the native
// tests check the rules.
#pragma once

#include <cstdint>

// The probe found the keyer's port there again: it opened, or it exists but is held (the
// codes of the setup dialog's busy ports). A held port may be held by this program's own
// dead attachment, which the attach ends before it opens the port.
bool keyer_port_back(bool opened, std::uint32_t error);

// Tries at a port that is there but whose keyer did not answer are spaced out, so that a
// keyer left switched off neither floods the typing pane nor keeps the window thread in
// handshakes: 2 s after the first such try, then 4 s, 8 s, 16 s and from then on 30 s.
struct KeyerReplug {
    unsigned ticks_to_skip = 0;  // keep-alive ticks (2 s each) to let pass before the next try
    unsigned failed_tries = 0;   // tries in a row at a port that stayed there (counted up to 4)
};

// At a keep-alive tick while the keyer's port fails, with what the probe found: whether to
// try attaching the keyer now. A port that is missing is waited for, and once it is back
// it is tried at the first tick that sees it.
bool keyer_replug_due(KeyerReplug& replug, bool port_back);

// After a try: a keyer that answered ends the spacing; after one that did not, the next
// ticks are let pass as above.
void keyer_replug_tried(KeyerReplug& replug, bool answered);
