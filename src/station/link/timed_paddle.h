// Timed paddle contacts between two Lonvar stations (extension_timed_paddle): the
// ControlPoint stamps each contact change as its keyer reports it; the RemoteSide plays the
// changes out to its keyer through the playout buffer (station/link/playout.h), measures the
// link (round trip by clock probes, jitter and late changes from the stamps), shows that
// as the link's health and tells the ControlPoint, which shows it too.
#pragma once

#include <cstdint>

// The extension flags this station announces (peer/link_extension.h).
std::uint32_t link_extension_flags_offered();

// Window thread: a connection begins, the extension flags both stations announced, and a
// packet of one of the timed paddle kinds (20 bytes), by TCP or by datagram.
void timed_paddle_starts();
void timed_paddle_agreed(std::uint32_t agreed);
void timed_paddle_received(const std::uint8_t* packet, bool by_datagram = false);
// The connection has ended: nothing more is played, and a ControlPoint's window no longer
// shows the health of a link that is gone.
void timed_paddle_ended();
// A Clear: the changes still waiting are dropped, and none is played after it.
void timed_paddle_cleared();

// Keyer reader thread (the ControlPoint): send a contact change stamped now, when timed
// paddle is in use; false when PEER_PADDLE is to carry it as usual.
bool timed_paddle_send(std::uint8_t contacts);

// Window thread: hand the changes that are due to the keyer, and the time (clock_us) the
// next one is due; false when none waits.
void timed_paddle_play();
bool timed_paddle_next_due(std::uint64_t* due_us);

// Window thread, on the link's short tick: clock probes, the health report and its text.
void timed_paddle_tick();

// The health text of the main window and of lonvar-remote's `link:` line. The long form
// says, with the datagram path, how many changes came first by each path (`first`: by
// datagram, by TCP; null when not known).
struct LinkHealth;
void link_health_text(const LinkHealth& health, bool long_form, const std::uint32_t* first, char* out,
                      unsigned size);
