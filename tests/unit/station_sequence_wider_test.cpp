// What the wider watch found, written as named events: a keyer reattached mid-link, a
// Clear against the contact the peer holds, a message's half token, a backspace after a
// PTT-off, stamped contacts after a Clear, a PTT through a dead link with quick release, a
// stranger at a keyed station. Each sequence broke the watch's rule before its mend; each
// must keep it now. And proof that the wider rules notice what they are there for.
#include "sequence/key_up_watch.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_run.h"
#include "sequence/station_rig.h"

#include "peer/link_extension.h"
#include "peer/packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace station_sequence;

struct Case {
    const char* what;
    SequenceWriter sequence;
};

std::string explain(const std::vector<std::uint8_t>& bytes, const Outcome& outcome) {
    return sequence_report(sequence_shortest(bytes, outcome.invariant));
}

void expect_kept(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Outcome outcome = sequence_run(c.sequence.bytes);
        EXPECT_FALSE(outcome.violated) << c.what << ":\n" << explain(c.sequence.bytes, outcome);
    }
}

// A station opened, its writer turned, a peer connected (keyed stations: one with the key).
SequenceWriter linked(std::uint8_t station, std::uint8_t keyer = 0) {
    SequenceWriter w(station, 0, 0, keyer);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {connect_param(PeerKind::keyed)});
    w.add(Op::writer, {15});
    return w;
}

// The keyer's USB adapter pulled with the keyer's handle dead, then plugged in again: the
// reads fail until the port is reported failing, and the next tick of timer 1 attaches it.
SequenceWriter& unplug_and_replug(SequenceWriter& w) {
    return w.add(Op::port_gone, {3}).add(Op::reader, {15}).add(Op::port_gone, {0}).add(Op::keepalive, {0});
}

TEST(StationSequenceWider, AKeyerAttachedAgainMidLinkGetsWhatTheLinkPutInForce) {
    SequenceWriter converse = linked(shape_converse | shape_client);
    unplug_and_replug(converse).add(Op::settle, {3});
    // lonvar-remote: the ControlPoint's block (its own pins) lasts for the link.
    SequenceWriter remote = linked(shape_remote_side | shape_server, shape_lonvar_remote);
    remote.peer(PEER_LOAD_DEFAULTS, 0, 19).add(Op::settle, {3});
    unplug_and_replug(remote).add(Op::settle, {3});
    expect_kept({{"a linked Converse keyer stays muted", converse}, {"a linked lonvar-remote keeps its pins", remote}});
}

TEST(StationSequenceWider, ClearLetsGoOfTheContactThePeerHolds) {
    std::vector<Case> cases;
    for (const bool peers_clear : {false, true}) {
        SequenceWriter w = linked(shape_remote_side | shape_client);
        w.peer(PEER_PADDLE, 2).add(Op::writer, {15});
        if (peers_clear)
            w.peer(PEER_CLEAR);
        else
            w.add(Op::clear);
        w.add(Op::settle, {3});
        cases.push_back({peers_clear ? "PEER_CLEAR" : "the local Clear", w});
    }
    // A ControlPoint whose keyer's port fails while its operator holds the left contact.
    SequenceWriter control_point = linked(shape_control_point | shape_server);
    control_point.add(Op::paddles, {2}).add(Op::reader, {15}).add(Op::port_gone, {1}).add(Op::reader, {15});
    cases.push_back({"a ControlPoint's keyer port fails mid-contact", control_point});
    expect_kept(cases);
}

TEST(StationSequenceWider, AMessageStartsInPlainText) {
    // "[K" ends inside its token; "5NN" played next must stay 5, N, N.
    SequenceWriter w(shape_converse);
    w.add(Op::open_close, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[K").add(Op::message_click, {0}).add(Op::player, {4});
    w.add_text(Op::message_text, 1, "5NN").add(Op::message_click, {1}).add(Op::settle, {3});
    expect_kept({{"\"[K\", then \"5NN\"", w}});
}

TEST(StationSequenceWider, NoBackspaceUndoesAPttOff) {
    std::vector<Case> cases;
    // The writer puts the whole message on the line while the keyer still keys its C: the
    // PTT-off waits in the keyer's queue when the Backspace comes.
    SequenceWriter local(shape_converse);
    local.add(Op::open_close, {0}).add(Op::writer, {15});
    local.add_text(Op::message_text, 0, "[P]CQ[N]").add(Op::message_click, {0}).add(Op::player, {8});
    local.add(Op::writer, {15}).add(Op::backspace).add(Op::settle, {3});
    cases.push_back({"the operator's Backspace after \"[P]CQ[N]\" drained", local});
    SequenceWriter peers = linked(shape_remote_side | shape_client);
    peers.peer_keys(PEER_KEY_CHAR, {item_ptt, 1, 'C', 'Q', item_ptt, 0}).add(Op::writer, {15});
    peers.peer(PEER_BACKSPACE).add(Op::settle, {3});
    cases.push_back({"PEER_BACKSPACE after the peer's PTT-on, CQ, PTT-off drained", peers});
    expect_kept(cases);
}

TEST(StationSequenceWider, PeerClearDropsTheStampedContactsWaiting) {
    SequenceWriter w = linked(shape_remote_side | shape_server, shape_lonvar_remote);
    w.announce(extension_quick_release | extension_timed_paddle).paddle_stamp(2, 0).peer(PEER_CLEAR);
    w.wait_ms(100).add(Op::settle, {3});
    expect_kept({{"a left contact stamped just before PEER_CLEAR", w}});
}

TEST(StationSequenceWider, APttOnFromTheQueueCountsAsKeyedForTheQuickRelease) {
    std::vector<Case> cases;
    for (const std::uint8_t keyer : {std::uint8_t(0), shape_lonvar_remote}) {
        SequenceWriter w = linked(shape_remote_side | shape_client, keyer);
        w.announce(extension_quick_release).peer_keys(PEER_KEY_CHAR, {item_ptt, 1}).add(Op::settle, {3});
        w.wait_ms(900).add(Op::writer, {15}).add(Op::settle, {3});
        cases.push_back({keyer != 0 ? "lonvar-remote" : "the Windows RemoteSide", w});
    }
    expect_kept(cases);
}

TEST(StationSequenceWider, AStrangerAtAKeyedConverseStationStopsNothingOfItsOperators) {
    std::vector<Case> cases;
    for (const PeerKind kind : {PeerKind::stranger, PeerKind::wrong_key, PeerKind::mute}) {
        SequenceWriter w(shape_converse | shape_server, 0, 0, shape_link_key);
        w.add(Op::open_close, {0}).add(Op::tune).add(Op::writer, {15});
        w.add(Op::connect, {connect_param(kind)}).peer(PEER_PING, 1).wait_ms(3100).add(Op::settle, {3});
        w.add(Op::tune).add(Op::settle, {3});  // the operator's own Tune off
        cases.push_back({kind == PeerKind::stranger ? "a stranger" : kind == PeerKind::wrong_key ? "a wrong key" : "mute", w});
    }
    expect_kept(cases);
}

// A keyed Server takes each station into its handshake pool beside the link. The rig's
// peer must talk on the pool's socket and then on the link's: else the key is never proved
// there and no refusal is ever seen, and the rules above hold only because nothing happened.
TEST(StationSequenceWider, AKeyedServersPeerIsPlayedThroughTheHandshakePool) {
    struct PoolCase {
        PeerKind kind;
        const char* what;
        unsigned long proved, refused;
    };
    const PoolCase cases[] = {
        {PeerKind::keyed, "the key", 1, 0},
        {PeerKind::stranger, "a stranger", 0, 1},
        {PeerKind::wrong_key, "a wrong key", 0, 1},
        {PeerKind::mute, "one that never answers", 0, 1},
    };
    for (const std::uint8_t role : {shape_converse, shape_remote_side}) {
        for (const PoolCase& c : cases) {
            SequenceWriter w(static_cast<std::uint8_t>(role | shape_server), 0, 0, shape_link_key);
            w.add(Op::open_close, {0}).add(Op::writer, {15});
            w.add(Op::connect, {connect_param(c.kind)}).peer(PEER_PING, 1).wait_ms(3100).add(Op::settle, {3});
            const RigReach before = rig.reach;
            const Outcome outcome = sequence_run(w.bytes);
            const RigReach reached = rig_reach_since(rig.reach, before);
            EXPECT_FALSE(outcome.violated) << c.what << ": " << outcome.detail;
            EXPECT_EQ(reached.keyed_links, c.proved) << c.what << ": keyed links proved";
            EXPECT_EQ(reached.strangers_refused, c.refused) << c.what << ": keyed connections ended unproved";
        }
    }
}

// A break-in throws away the keyer's queue, a drained PTT-off among it, and the port then
// goes for good: the program cannot write the PTT-off it owes.
SequenceWriter drained_then_broken_in(std::uint8_t station) {
    SequenceWriter w(station);
    w.add(Op::open_close, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[P]CQ TEST[N]").add(Op::message_click, {0}).add(Op::player, {16});
    w.add(Op::writer, {15}).add(Op::paddle_letters, {3, 0x09, 0x12, 0xC4, 0x1E}).add(Op::reader, {15});
    return w;
}

// Bytes on the keyer's line that no keyer state gave, a status byte among them that says
// break-in: the program hears a break-in begin there and writes its PTT-off (which a
// paused keyer throws away); the operator's real break-in then reads as the same one.
// (`truth_heard`: the keyer's hold goes on and off before the break-in, and says so.)
SequenceWriter a_lying_break_in(std::uint8_t station, bool truth_heard = false) {
    SequenceWriter w(station);
    w.add(Op::open_close, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[P]CQ TEST[N]").add(Op::message_click, {0}).add(Op::player, {16});
    w.add(Op::writer, {15}).add(Op::pause).add(Op::writer, {15});
    w.add(Op::keyer_bytes, {1, 0x95, 0xD3}).add(Op::reader, {15}).add(Op::writer, {15});
    if (truth_heard) w.add(Op::hold, {1}).add(Op::hold, {0}).add(Op::reader, {15}).add(Op::writer, {15});
    w.add(Op::break_in, {1}).add(Op::reader, {15}).add(Op::writer, {15}).add(Op::break_in, {0}).add(Op::settle, {3});
    return w;
}

TEST(StationSequenceWider, WhatTheProgramCannotHearOrWriteIsNotItsFault) {
    SequenceWriter port_gone = drained_then_broken_in(shape_converse);
    port_gone.add(Op::port_gone, {1}).add(Op::writer, {15}).add(Op::settle, {3});
    expect_kept({{"a break-in after [P]CQ TEST[N] drained, then the port gone for good", port_gone},
                 {"raw bytes that say break-in, then the operator's break-in", a_lying_break_in(shape_converse)}});
}

// The same lie read with more bytes behind it on the line, so the program never reads
// all there is while it believes it: a real break-in then reads as the lie going on.
// (`truth_heard`: the keyer's hold goes on and off before the break-in, and says so.)
SequenceWriter a_lying_break_in_read_on(bool truth_heard = false) {
    SequenceWriter w(shape_control_point | shape_pot_lock | shape_legacy_keyer);
    w.add(Op::open_close, {0}).add_text(Op::message_text, 0, "\x0B\x01[Z]\x18[P").add(Op::message_click, {0});
    w.add(Op::tune).add(Op::settle, {3}).add(Op::pause).add(Op::writer, {8});
    w.add(Op::keyer_bytes, {1, 0xA4, 0xCB}).add(Op::clear).add(Op::keyer_bytes, {3, 0xBB, 0xB3, 0x87, 0x1D});
    w.add(Op::tune).add(Op::reader, {3}).add(Op::pause).add(Op::writer, {0});
    if (truth_heard) w.add(Op::hold, {1}).add(Op::hold, {0}).add(Op::reader, {15}).add(Op::writer, {15});
    w.add(Op::paddle_letters, {3, 0xC7, 'y', 0xAC, 'Q'}).add(Op::settle, {3});
    return w;
}

// Found by the long run. A status that lies about break-in (CB), the Clear's PTT-off
// waiting in the paused keyer, then the operator's break-in that throws it away unheard.
// A status that lies about break-in and hold (C3) while a long message plays, the stop's
// PTT-off, then the same break-in. And a keyed Server whose keyer's port came back: the
// keep-alive tick attaches it again, its release first (the operator's Tune with it), while
// a peer that never answers stands; that release is the reattach's, not the peer's.
TEST(StationSequenceWider, WhatALyingWordOrTheReattachDidIsNotTheStationsFault) {
    // The text the long run found: its [W02] and [H07] keep the keyer busy, so it holds.
    const std::string held_text =
        "[][W02]TU [H07]TEST [P]5NN DE HBK CQ cq [N][X][p]73 DE \367BK TU AR BK []BK RST K [S123]SK \336[S2CQ RST \255\233X\177O\246[Z]5NN RST \274RST TU []C\003MRcq AR [P]\233\261TEST \017Q[S12]\035[[K99][S25]\037[X]AR [H07]BK BK DE [K99]CQ SK [H\322[PTEST 5NN \300CQ [W02][W02]TEST BK \237\026CQ 73 \012[W02]DE 5NN cq P73";
    SequenceWriter stopped(shape_control_point | shape_letter_paddle, 0, 0, shape_link_key);
    stopped.add_text(Op::message_text, 0, "[S25]QRS[X][M]AR").add(Op::open_close, {0});
    stopped.add_text(Op::message_text, 3, held_text).add(Op::message_click, {3}).add(Op::settle, {63});
    stopped.add(Op::keyer_bytes, {2, 0xC3, 0x6E, 0x79}).add(Op::keepalive, {1}).add(Op::reader, {1});
    stopped.add(Op::message_click, {0}).add(Op::player, {17});
    stopped.add(Op::paddle_letters, {2, '4', 0xE1, 0x03}).add(Op::settle, {3});
    SequenceWriter reattach(shape_remote_side | shape_server, 0, 0, shape_link_key);
    reattach.add(Op::open_close, {0}).add(Op::port_gone, {3}).add(Op::port_gone, {0}).add(Op::tune);
    reattach.add(Op::reader, {8}).add(Op::connect, {connect_param(PeerKind::mute)}).add(Op::keepalive, {2});
    expect_kept({{"a status that lies about break-in, more bytes behind it, then Clear and a break-in",
                  a_lying_break_in_read_on()},
                 {"a status that lies about break-in and hold, then a message stopped and a break-in", stopped},
                 {"Tune, the port gone and back, a mute peer, then the reattach", reattach}});
}

// ---- found by the wider watch after the mends: disabled until the station mends them ----
// (Run them with --gtest_also_run_disabled_tests: each breaks the rule named.)

// A break-in throws the keyer's queue away, a PTT-off among it: the program writes one
// again, which a Backspace then takes back (08 alone, the put-back PTT-off being the
// keyer's newest item), so the PTT stays on.
TEST(StationSequenceWider, NoBackspaceUndoesTheBreakInsPutBackPttOff) {
    SequenceWriter w(shape_converse);
    w.add(Op::open_close, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[P]CQ TEST[N]").add(Op::message_click, {0}).add(Op::player, {16});
    w.add(Op::writer, {2}).add(Op::break_in, {1}).add(Op::reader, {15}).add(Op::writer, {15});
    w.add(Op::backspace).add(Op::writer, {15}).add(Op::break_in, {0}).add(Op::settle, {3});
    expect_kept({{"a break-in mid-message, then Backspace", w}});
}

// A message's PTT-off went out with more items behind it while the keyer still keyed: a
// break-in then throws the PTT-off away before it acted, and none is written again.
TEST(StationSequenceWider, ABreakInThatThrowsAwayADrainedPttOffPutsOneBack) {
    SequenceWriter w(shape_converse);
    w.add(Op::open_close, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[P]CQ[N]EE").add(Op::message_click, {0}).add(Op::player, {16});
    w.add(Op::writer, {15}).add(Op::break_in, {1}).add(Op::reader, {15}).add(Op::writer, {15});
    w.add(Op::break_in, {0}).add(Op::settle, {3});
    expect_kept({{"[P]CQ[N]EE drained, then a break-in", w}});
}

// The reattach ends the dead attachment first; when its port works again (a quarter second
// before the tick of timer 1, before the reader's back-off is over), that attachment's
// last pass writes what it still owes, a tune switched on while the port was gone among
// it, after the program has shown Tune off. A keyer that does not answer the new attach
// then stays tuned.
TEST(StationSequenceWider, AReattachsDetachKeysNothingItOwes) {
    SequenceWriter w(shape_converse);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::port_gone, {1}).add(Op::tune);
    w.add(Op::reader, {15}).add(Op::keepalive, {0}).wait_ms(1800);
    w.add(Op::port_gone, {0}).add(Op::keyer_mute, {1}).add(Op::keepalive, {0});
    w.add(Op::settle, {3});
    expect_kept({{"Tune while the port is gone, then a reattach the keyer does not answer", w}});
}

// The link's block (a Converse station's muted pins, the ControlPoint's block at
// lonvar-remote) written while the keyer's port was gone never reaches the keyer: when the
// port works again the release and the switches' offs go out again, the block does not.
TEST(StationSequenceWider, TheLinksBlockLostWithThePortGoesOutWhenItWorksAgain) {
    SequenceWriter converse(shape_converse | shape_client);
    converse.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::port_gone, {1});
    converse.add(Op::connect, {0}).add(Op::writer, {15}).add(Op::port_gone, {0}).add(Op::reader, {15});
    converse.add(Op::settle, {3});
    SequenceWriter remote = linked(shape_remote_side | shape_server, shape_lonvar_remote);
    remote.add(Op::port_gone, {1}).peer(PEER_LOAD_DEFAULTS, 0, 19).add(Op::writer, {15});
    remote.add(Op::port_gone, {0}).add(Op::reader, {15}).add(Op::settle, {3});
    expect_kept({{"a Converse link made while the port was gone", converse},
                 {"the ControlPoint's block loaded while the port was gone", remote}});
}

// ---- the wider rules notice what they are for ----

// A fault put into the station for one test (RigFault), taken out again at its end.
struct WithFault {
    explicit WithFault(RigFault fault) { rig.fault = fault; }
    ~WithFault() { rig.fault = RigFault::none; }
    WithFault(const WithFault&) = delete;
    WithFault& operator=(const WithFault&) = delete;
};

// The cases above with a fault of the kind they were found by, which the program does not
// have (any more): the watch names each.
TEST(StationSequenceWider, TheWiderRulesNoticeTheFaultsTheyAreFor) {
    const auto converse_replug = [] {
        SequenceWriter w = linked(shape_converse | shape_client);
        return unplug_and_replug(w).add(Op::settle, {3});
    };
    SequenceWriter contact = linked(shape_remote_side | shape_client);
    contact.peer(PEER_PADDLE, 2).add(Op::writer, {15}).peer(PEER_CLEAR).add(Op::settle, {3});
    SequenceWriter texts(shape_converse);
    texts.add(Op::open_close, {0}).add(Op::writer, {15});
    texts.add_text(Op::message_text, 1, "5NN").add(Op::message_click, {1}).add(Op::settle, {3});
    SequenceWriter backspace(shape_converse);
    backspace.add(Op::open_close, {0}).add(Op::writer, {15});
    backspace.add_text(Op::message_text, 0, "[P]CQ[N]").add(Op::message_click, {0}).add(Op::player, {8});
    backspace.add(Op::writer, {15}).add(Op::settle, {3});
    SequenceWriter quick = linked(shape_remote_side | shape_client);
    quick.announce(extension_quick_release).peer_keys(PEER_KEY_CHAR, {item_ptt, 1}).add(Op::settle, {3});
    quick.wait_ms(900).add(Op::writer, {15});
    SequenceWriter stranger(shape_converse | shape_server, 0, 0, shape_link_key);
    stranger.add(Op::open_close, {0}).add(Op::tune).add(Op::writer, {15});
    stranger.add(Op::connect, {connect_param(PeerKind::stranger)}).peer(PEER_PING, 1);
    // The program's put-back PTT-off lost: after the port came back, and after the keyer's
    // true state was heard following a word that lied about break-in.
    SequenceWriter port_back = drained_then_broken_in(shape_converse);
    port_back.add(Op::port_gone, {1}).add(Op::writer, {15}).add(Op::port_gone, {0}).add(Op::reader, {15});
    port_back.add(Op::settle, {3});
    const struct {
        const char* what;
        RigFault fault;
        SequenceWriter sequence;
        const char* invariant;
        const char* detail;  // a part of the violation's text
    } cases[] = {
        {"a reattach that loads the stored block", RigFault::reattach_loads_stored, converse_replug(),
         invariant_converse_muted, "pins are 06"},
        {"a Clear that keeps the contact", RigFault::clear_keeps_contact, contact, invariant_key_up,
         "the paddle state is 2"},
        {"a decoder that starts a message inside a token", RigFault::message_in_a_token, texts,
         invariant_message_text, "handed [19 40] where its text, read from its start, gives [4E]"},
        {"a backspace that takes the PTT-off back", RigFault::ptt_off_taken_back, backspace, invariant_key_up,
         "PTT is on after its PTT-off"},
        {"a RemoteSide that never hears its link fall silent", RigFault::silence_unheard, quick, invariant_key_up,
         "0.8 s with quick release"},
        {"a refusal that lets go of the operator's keying", RigFault::refusal_releases, stranger, invariant_stranger,
         "the key was released"},
        {"a break-in's PTT-off lost once the port works again", RigFault::put_back_lost, port_back, invariant_key_up,
         "PTT is on after its PTT-off reached the keyer"},
        {"a break-in's PTT-off lost after a lying word was put right", RigFault::put_back_lost,
         a_lying_break_in(shape_converse, true), invariant_key_up, "PTT is on after its PTT-off reached the keyer"},
        {"a break-in's PTT-off lost after a lying word read on was put right", RigFault::put_back_lost,
         a_lying_break_in_read_on(true), invariant_key_up, "PTT is on after its PTT-off reached the keyer"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sequence_run(c.sequence.bytes).violated) << c.what << ": without the fault";
        const WithFault fault(c.fault);
        const Outcome outcome = sequence_run(c.sequence.bytes);
        EXPECT_EQ(outcome.invariant, c.invariant) << c.what << ": " << outcome.detail;
        EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << c.what << ": " << outcome.detail;
    }
}

}  // namespace
