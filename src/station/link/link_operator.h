// Who keys over the link: the operator whose key the peer proved. lonvar-remote may hold one
// key per operator (peer/operator_list.h), some of whom may only listen; with one link
// key, or none, the operator has no name ("-") and keys.
#pragma once

#include "peer/operator_list.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The linked operator's name; "-" when the operator has no name or nobody is linked.
// Any thread.
const char* link_operator_name();

// Whether the linked operator may make the keyer transmit (an operator who may only listen
// gets the keyer's echo and status, and nothing they send keys). Any thread.
bool link_operator_may_key();

struct OperatorSeat {
    std::string name;
    bool may_key = true;
};

// The operators in force, in the order of their keys in peer_link.operator_keys, and who of
// them is linked. Window thread, but for the name and the right, which any thread reads.
struct LinkOperators {
    std::vector<OperatorSeat> seats;
    char names[2][operator_name_most + 1] = {"-", "-"};  // the one shown, and the next
    std::atomic<int> shown{0};
    std::atomic<bool> may_key{true};
    int linked = -1;                 // the linked operator's seat; -1: nobody, or no name
    std::uint32_t dropped = 0;       // keying packets of a listening operator dropped on this link
    std::uint32_t dropped_told = 0;  // the count last printed and told
    std::uint64_t told_ms = 0;
};

// Put `list` in force as the station's operators (its keys move to peer_link.operator_keys;
// `list` is left empty and wiped). The linked operator's link is closed when they are no
// longer on it or their key changed; a changed right holds from now on (an operator who
// may now only listen has what they keyed let go).
void link_operators_put(OperatorList& list);

// The keyed peer proved its key: the operator who holds it is linked (false: none does
// any more; the link is to be refused).
bool link_operator_proved();

// The connection has ended: nobody linked.
void link_operator_unlinked();

// A packet from the peer of a RemoteSide, before it takes effect: true when it is
// dropped because the linked operator may only listen (keying ones are counted, and the
// ControlPoint told).
bool link_operator_drops(const std::uint8_t* packet);

// Every keep-alive tick: drops not yet told are told now.
void link_operator_tick();

// ControlPoint: the remote said why it dropped or refused (extension kind 18).
void link_operator_refusal_received(const std::uint8_t* packet);
