/*
 * Keeps which operator holds the link and whether they may key, all in station.operators.
 * link_operators_put fills the seats and the peer's key table side by side, and
 * link_operator_proved looks the proved key up there to choose the seat. From then on
 * link_operator_drops filters incoming packets by that seat's right until link_operator_unlinked
 * clears it. Other threads read only what show publishes.
 */
#include "station/link/link_operator.h"

#include "peer/link_crypto.h"
#include "peer/link_extension.h"
#include "peer/link_refusal.h"
#include "peer/peer_auth.h"
#include "peer/peer_link.h"
#include "station/key_release.h"
#include "station/link/keying_packets.h"
#include "station/link/link_steps.h"
#include "station/clock.h"
#include "station/link/operator_events.h"
#include "station/station_role.h"
#include "station/station_state.h"
#include "station/view.h"

#include <cstdio>
#include <cstring>

namespace {

// Drops are told at once, then at most this often while they go on.
constexpr std::uint64_t drops_told_every_ms = 2000;

LinkOperators& ops() { return station.operators; }

void say(const std::string& text) { operator_event(text.c_str()); }

// Who is linked now: the name readers on other threads see, and the right.
void show(const char* name, bool may_key) {
    // The name goes into the slot not shown, and only then does the index switch to it: with shown
    // at 0, slot 1 is written first. A name too long for the slot is cut.
    LinkOperators& o = ops();
    const int next = 1 - o.shown.load();
    std::snprintf(o.names[next], sizeof o.names[next], "%s", name);
    o.shown.store(next);
    o.may_key.store(may_key);
}

void tell_drops() {
    LinkOperators& o = ops();
    // The seat check also guards the index into seats below. The count told is the link's total,
    // not the rise since the last telling.
    if (o.dropped == o.dropped_told || o.linked < 0) return;
    o.dropped_told = o.dropped;
    o.told_ms = clock_ms();
    say("operator " + o.seats[o.linked].name + " may only listen: " + std::to_string(o.dropped) +
        " keying packets dropped");
    // The event above is said in any case; the peer is told only when both stations announced this
    // extension.
    if ((station.link_pace.agreed & extension_refusals_told) == 0) return;
    std::uint8_t packet[peer_packet_size];
    link_refusal_packet(LinkRefusal::listen_only, o.dropped, packet);
    peer_send(PEER_EXTENSION, extension_link_refusal, 0, packet + peer_payload_offset);
}

// The seat whose key the peer proved on this connection, or -1.
int seat_of_proved_key() {
    // The index found serves for seats as well, since both are filled in the same order.
    for (std::size_t i = 0; i < peer_link.operator_keys.count; ++i)
        if (auth_same_key(peer_link.operator_keys.keys[i], peer_link.auth.key)) return static_cast<int>(i);
    return -1;
}

}  // namespace

const char* link_operator_name() { return ops().names[ops().shown.load()]; }

bool link_operator_may_key() { return ops().may_key.load(); }

void link_operators_put(OperatorList& list) {
    LinkOperators& o = ops();
    // Name, right and key are copied before the clearing below, because the old seat number means
    // nothing in the new list.
    const std::string linked = o.linked >= 0 ? o.seats[o.linked].name : "";
    const bool was_keying = o.linked >= 0 && o.seats[o.linked].may_key;
    LinkKey linked_key{};
    if (o.linked >= 0) linked_key = peer_link.operator_keys.keys[o.linked];

    o.seats.clear();
    link_wipe(&peer_link.operator_keys, sizeof peer_link.operator_keys);
    peer_link.operator_keys.count = 0;
    for (OperatorEntry& entry : list.entries) {
        o.seats.push_back({entry.name, entry.may_key});
        peer_link.operator_keys.keys[peer_link.operator_keys.count++] = entry.key;
    }
    operator_list_wipe(&list);
    // This holds for an empty list too: no proved key then finds a seat, and link_operator_proved
    // returns false.
    peer_link.operators_in_force = true;
    o.linked = -1;
    if (linked.empty()) {
        link_wipe(&linked_key, sizeof linked_key);
        return;
    }
    int seat = -1;
    // The search goes by name, so an operator who moves from seat 2 to seat 0 keeps the link if
    // the key is unchanged.
    for (std::size_t i = 0; i < o.seats.size(); ++i)
        if (o.seats[i].name == linked) seat = static_cast<int>(i);
    const bool same_key = seat >= 0 && auth_same_key(peer_link.operator_keys.keys[seat], linked_key);
    link_wipe(&linked_key, sizeof linked_key);
    if (!same_key) {
        say("operator " + linked + (seat < 0 ? " removed" : " has a new key") + ": link closed");
        show("-", false);  // nobody keys until the connection's end has run
        link_end_connection(("\r\nOperator " + linked + " no longer holds a key here: link closed").c_str());
        return;
    }
    o.linked = seat;
    const bool may_key = o.seats[seat].may_key;
    if (may_key == was_keying) return;
    say("operator " + linked + (may_key ? " may key from now on" : " may only listen from now on"));
    show(linked.c_str(), may_key);
    // What they keyed is theirs no more: let go, as when a link ends.
    if (!may_key && station_is_remote_side()) station_release_key();
}

bool link_operator_proved() {
    LinkOperators& o = ops();
    o.dropped = o.dropped_told = 0;
    if (!peer_link.operators_in_force) {
        o.linked = -1;
        show("-", true);
        return true;
    }
    o.linked = seat_of_proved_key();
    // On false the shown name and right stay as they were.
    if (o.linked < 0) return false;
    const OperatorSeat& seat = o.seats[o.linked];
    show(seat.name.c_str(), seat.may_key);
    say("operator " + seat.name + " linked" + (seat.may_key ? "" : " (may only listen)"));
    return true;
}

void link_operator_unlinked() {
    LinkOperators& o = ops();
    // Must come before linked is set to -1, or tell_drops would return without telling.
    tell_drops();  // what went uncounted since the last line
    o.linked = -1;
    o.dropped = o.dropped_told = 0;
    show("-", true);
}

bool link_operator_drops(const std::uint8_t* packet) {
    if (link_operator_may_key() || !station_is_remote_side()) return false;
    // A packet that sets the keyer is dropped without being counted.
    if (packet_sets_keyer(packet)) return true;
    if (!packet_keys(packet)) return false;
    LinkOperators& o = ops();
    ++o.dropped;
    // The first drop is told at once. With further drops 500 ms and 2100 ms later and no tick
    // between, the second waits and the third tells a total of 3.
    if (o.dropped_told == 0 || clock_ms() - o.told_ms >= drops_told_every_ms) tell_drops();
    return true;
}

// No interval is checked here, so the last drops of a burst are told even when no further packet
// comes.
void link_operator_tick() { tell_drops(); }

void link_operator_refusal_received(const std::uint8_t* packet) {
    std::uint32_t dropped = 0;
    if (station_is_remote_side() || link_refusal_read(packet, &dropped) != LinkRefusal::listen_only) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "\r\nRemote refused the keying: this station's operator may only listen there (%u keying packets"
                  " not transmitted)",
                  static_cast<unsigned>(dropped));
    log_append(text);
}
