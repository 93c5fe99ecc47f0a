// Who keys over the link: the operator whose key the peer proved. lonvar-remote may hold one
// key per operator, some of whom may only listen; with one link key, or none, the operator
// has no name.
#pragma once

// The linked operator's name; "-" when the operator has no name or nobody is linked.
const char* link_operator_name();

// Whether the linked operator may make the keyer transmit (an operator who may only listen
// gets the keyer's echo and status, and nothing they send keys).
bool link_operator_may_key();
