// A keyer whose COM port failed (a USB adapter pulled) is attached again once its port is
// back, without the operator's Close and Open.
#pragma once

// At each keep-alive tick, on the window thread: while the keyer's port fails, probe it and,
// when it is there and a try is due, attach the keyer again (the key let go first). Blocks
// only for the attach's own handshake.
void keyer_replug_tick();
