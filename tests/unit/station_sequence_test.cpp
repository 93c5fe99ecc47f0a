// The key-up rule under sequences of events: a few thousand sequences from a fixed seed,
// every sequence the fuzz target kept (tests/fuzz/seeds/station_sequence_fuzz/), the
// regression cases written out below, and proof that the watch notices a broken rule.
#include "sequence/key_up_watch.h"
#include "fakes/fake_net.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_random.h"
#include "sequence/sequence_run.h"
#include "sequence/setup_changes.h"
#include "sequence/station_rig.h"

#include "keyer/keyer.h"
#include "keyer/keyer_link.h"
#include "messages/message_sender.h"
#include "peer/packet.h"
#include "peer/peer_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace {

using namespace station_sequence;

std::string explain(const std::vector<std::uint8_t>& bytes, const Outcome& outcome) {
    return sequence_report(sequence_shortest(bytes, outcome.invariant));
}

TEST(StationSequence, FixedSeedSequencesKeepTheKeyUpRule) {
    std::mt19937 random(20261216);
    const RigReach before = rig.reach;
    for (int i = 0; i < 3000; ++i) {
        const std::vector<std::uint8_t> bytes = sequence_random(random);
        const Outcome outcome = sequence_run(bytes);
        ASSERT_FALSE(outcome.violated) << "sequence " << i << ":\n" << explain(bytes, outcome);
    }
    // What the sequences reached, for the notes (a figure, not a judgement).
    std::fputs(rig_reach_text(rig_reach_since(rig.reach, before)).c_str(), stdout);
}

// The same kind of sequences with the writer, the reader and the players on threads of
// their own, as in the program: under ThreadSanitizer a data race between them fails the
// run; otherwise each run must end key-up after Close.
TEST(StationSequence, ThreadedSequencesKeepTheKeyUpRule) {
    std::mt19937 random(161216);
    for (int i = 0; i < 150; ++i) {
        const std::vector<std::uint8_t> bytes = sequence_random(random);
        const Outcome outcome = sequence_run_threaded(bytes);
        ASSERT_FALSE(outcome.violated) << "sequence " << i << ": invariant " << outcome.invariant << ": "
                                       << outcome.detail << "\n" << sequence_report(bytes);
    }
}

TEST(StationSequence, EveryKeptSequenceKeepsTheKeyUpRule) {
    const std::filesystem::path kept = std::filesystem::path(LONVAR_SOURCE_DIR) / "tests/fuzz/seeds/station_sequence_fuzz";
    ASSERT_TRUE(std::filesystem::is_directory(kept));
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const Outcome outcome = sequence_run(bytes);
        EXPECT_FALSE(outcome.violated) << entry.path() << ":\n" << explain(bytes, outcome);
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// ---- regression cases: what the sequences found ----

// A Converse link mutes the keyer's PTT and key outputs while it lasts. When it ends, the
// outputs come back: whatever was keying the muted keyer must have been let go first, or
// this station's transmitter sends it (found by the fuzz target: the peer's tune, and the
// operator's own Tune from before the link, came back on the air).
TEST(StationSequenceRegression, AConverseLinkThatEndsLetsGoBeforeItsOutputsComeBack) {
    struct Case {
        const char* left_keying;
        std::function<void(SequenceWriter&)> events;  // after Open and connect, before the link ends
    };
    const std::vector<Case> cases = {
        {"the peer's paddle contact (left closed)", [](SequenceWriter& w) { w.peer(PEER_PADDLE, 2); }},
        {"the peer's tune", [](SequenceWriter& w) { w.peer(PEER_TUNE, 1); }},
        {"letters the keyer holds back", [](SequenceWriter& w) {
             w.add(Op::hold, {1}).peer_keys(PEER_KEY_CHAR, {'A', 'B', item_ptt, 1});
         }},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t mode : {shape_client, shape_server}) {
            SequenceWriter w(shape_converse | mode);
            w.add(Op::open_close, {0}).add(Op::connect, {0});
            c.events(w);
            w.add(Op::writer, {15}).add(Op::disconnect, {1}).add(Op::writer, {15}).add(Op::hold, {0});
            w.add(Op::settle, {3});
            const Outcome outcome = sequence_run(w.bytes);
            EXPECT_FALSE(outcome.violated) << c.left_keying << ":\n" << explain(w.bytes, outcome);
        }
    }
    // The operator's Tune from before the link, muted while it lasted.
    SequenceWriter w(shape_converse | shape_client);
    w.add(Op::open_close, {0}).add(Op::tune).add(Op::connect, {0}).add(Op::writer, {15});
    w.add(Op::disconnect, {0}).add(Op::writer, {15});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_FALSE(outcome.violated) << explain(w.bytes, outcome);
}

// A release that lands while the keyer's operator has the paddles waits behind them with
// its PTT-off; a Clear meanwhile must not throw that PTT-off away. And a Clear lets go of
// a PTT that a stopped message (or the peer's letters) switched on.
TEST(StationSequenceRegression, ClearLetsGoOfAPttWhateverSwitchedItOn) {
    // A RemoteSide keyed PTT on by its ControlPoint's letters.
    const auto ptt_on_at_remote_side = [] {
        SequenceWriter w(shape_remote_side | shape_client);
        w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
        w.peer_keys(PEER_KEY_CHAR, {item_ptt, 1}).add(Op::settle, {3});
        return w;
    };
    SequenceWriter during_break_in = ptt_on_at_remote_side();
    during_break_in.add(Op::break_in, {1}).add(Op::disconnect, {0}).add(Op::writer, {15});
    during_break_in.add(Op::clear).add(Op::writer, {15}).add(Op::break_in, {0}).add(Op::settle, {3});
    // A message stopped after its PTT-on (Clear is the stop), not linked.
    SequenceWriter stopped_message(shape_converse, 2);  // M1: "[P]CQ TEST[N]"
    stopped_message.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::message_click, {0});
    stopped_message.add(Op::player, {3}).add(Op::settle, {0}).add(Op::clear).add(Op::settle, {3});
    for (const auto& w : {during_break_in, stopped_message}) {
        const Outcome outcome = sequence_run(w.bytes);
        EXPECT_FALSE(outcome.violated) << explain(w.bytes, outcome);
    }
}

// A Clear's PTT-off that the keyer holds behind its pause is thrown away when its
// operator breaks in on the paddles: the program puts it back, and the PTT goes off once
// the pause ends or at once, as the keyer's queue lets it.
TEST(StationSequenceRegression, APttOffThatABreakInThrewAwayIsPutBack) {
    SequenceWriter w(shape_converse, 2);  // M1: "[P]CQ TEST[N]"
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::message_click, {0}).add(Op::player, {3});
    w.add(Op::writer, {1}).add(Op::pause).add(Op::writer, {15});
    w.add(Op::clear).add(Op::pause).add(Op::writer, {15});
    w.add(Op::paddle_letters, {0, 'E'}).add(Op::settle, {3});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_FALSE(outcome.violated) << explain(w.bytes, outcome);
}

// Setup's Done under a standing Converse link, while the peer's paddle contact holds: a
// new role, mode or set of pins is for the next Open; the keyer stays muted.
TEST(StationSequenceRegression, DoneWhileAConverseLinkStandsKeepsTheKeyerMuted) {
    // Role ControlPoint, RemoteSide or Converse; Net Server or Client; local PTT, Tone, Port1.
    for (const std::uint8_t form : {0x09, 0x0A, 0x04, 0x05}) {
        SequenceWriter w(shape_converse | shape_server);
        w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0}).add(Op::writer, {15});
        w.peer(PEER_PADDLE, 2).add(Op::writer, {15});
        w.add(Op::setup_done, {form, 0x07, 0, 0}).add(Op::writer, {15});
        w.peer(PEER_PADDLE, 0).add(Op::settle, {3}).add(Op::disconnect, {0}).add(Op::settle, {3});
        const Outcome outcome = sequence_run(w.bytes);
        EXPECT_FALSE(outcome.violated) << int(form) << ":\n" << explain(w.bytes, outcome);
    }
}

// A RemoteSide's link is lost while its keyer's port is gone: the release reaches no
// keyer. Once the reader finds the port working again, the release goes out, and the
// watch judges it then.
// A sequence in which the port vanishes and comes back, run: it keeps every rule, and
// what its steps logged from the port's return on.
std::string logged_once_the_port_is_back(const SequenceWriter& w) {
    std::vector<std::string> log;
    const Outcome outcome = sequence_run(w.bytes, &log);
    EXPECT_FALSE(outcome.violated) << explain(w.bytes, outcome);
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    const std::size_t back = text.find("the COM port is back");
    EXPECT_NE(back, std::string::npos) << text;
    return back == std::string::npos ? "" : text.substr(back);
}

TEST(StationSequenceRegression, AReleaseThePortLostGoesOutWhenItWorksAgain) {
    SequenceWriter w(shape_remote_side | shape_client);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
    w.peer(PEER_TUNE, 1).add(Op::writer, {15});
    w.add(Op::port_gone, {1}).add(Op::reader, {5}).add(Op::disconnect, {0}).add(Op::writer, {15});
    w.add(Op::port_gone, {0}).add(Op::reader, {0}).add(Op::writer, {15}).add(Op::settle, {3});
    const std::string back = logged_once_the_port_is_back(w);
    EXPECT_NE(back.find("keyer <- 0B 00"), std::string::npos) << "the release, written again:\n" << back;
}

// Tune off or Clear while the keyer's port is gone reaches no keyer. Once a read works
// again (here after one failed read, too short to report the port failing), the owed
// writes go out.
TEST(StationSequenceRegression, ATuneOffOrClearThePortLostGoesOutWhenItWorksAgain) {
    for (const Op let_go : {Op::tune, Op::clear}) {
        SequenceWriter w(shape_converse);
        w.add(Op::open_close, {0}).add(Op::tune).add(Op::writer, {15});
        w.add(Op::port_gone, {1}).add(let_go).add(Op::writer, {15});
        w.add(Op::port_gone, {0}).add(Op::settle, {3});
        const std::string back = logged_once_the_port_is_back(w);
        EXPECT_NE(back.find("keyer <- 0B 00"), std::string::npos) << "the tune off, written again:\n" << back;
        if (let_go == Op::clear)
            EXPECT_NE(back.find("keyer <- 0A 18 00"), std::string::npos) << "the clear, written again:\n" << back;
    }
}

// The operator's Tune off and Clear act on the local keyer at every moment: a tune switched
// on before the link, and the ControlPoint's tune at a linked RemoteSide.
TEST(StationSequenceRegression, TuneOffAndClearLetGoWhileLinked) {
    std::vector<SequenceWriter> cases;
    for (const Op let_go : {Op::tune, Op::clear}) {
        SequenceWriter before_link(shape_control_point | shape_client);
        before_link.add(Op::open_close, {0}).add(Op::tune).add(Op::writer, {15}).add(Op::connect, {0});
        before_link.add(Op::writer, {15}).add(let_go).add(Op::settle, {3});
        cases.push_back(before_link);
        SequenceWriter peers_tune(shape_remote_side | shape_client);
        peers_tune.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
        peers_tune.peer(PEER_TUNE, 1).add(Op::writer, {15}).add(let_go).add(Op::settle, {3});
        cases.push_back(peers_tune);
    }
    for (const SequenceWriter& w : cases) {
        const Outcome outcome = sequence_run(w.bytes);
        EXPECT_FALSE(outcome.violated) << explain(w.bytes, outcome);
    }
}

// Letter Paddle switched on in Setup while the operator holds a paddle contact that went
// to the peer: the contacts stay local from then on, but the one the peer holds closed
// is opened there, or the peer's keyer keys it on until the link ends. (The watch judges
// this station only: the peer's side is read from the wire.)
TEST(StationSequenceRegression, LetterPaddleSwitchedOnLetsGoOfTheContactThePeerHolds) {
    std::uint8_t letter_paddle = 0;
    for (const SetupCheckBinding& box : setup_check_bindings) {
        if (box.field == SetupField::letter_paddle) break;
        ++letter_paddle;
    }
    letter_paddle = static_cast<std::uint8_t>(letter_paddle + std::size(setup_text_bindings));
    for (const std::uint8_t station : {std::uint8_t(shape_control_point | shape_client),
                                       std::uint8_t(shape_control_point | shape_server),
                                       std::uint8_t(shape_converse | shape_server)}) {
        SequenceWriter w(station);
        w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0}).add(Op::writer, {15});
        w.add(Op::paddles, {2}).add(Op::reader, {15});  // left closed: to the peer
        w.add_setup(setup_probe_first_three, {{letter_paddle, 1}});
        w.add(Op::paddles, {0}).add(Op::reader, {15});  // let go
        w.add(Op::paddles, {1}).add(Op::reader, {15}).add(Op::paddles, {0}).add(Op::reader, {15});  // letters now
        const Sequence sequence = sequence_parse(w.bytes.data(), w.bytes.size());
        rig_start(sequence.shape);
        for (const Event& e : sequence.events) rig_apply(e);
        std::vector<int> contacts;
        {
            std::lock_guard guard(fake_net.lock);
            const std::string wire = fake_net.wire[peer_connection_socket()];
            for (std::size_t at = 0; at + peer_packet_size <= wire.size(); at += peer_packet_size)
                if (static_cast<std::uint8_t>(wire[at + 1]) == PEER_PADDLE) contacts.push_back(wire[at + 2]);
        }
        EXPECT_EQ(contacts, (std::vector<int>{2, 0})) << sequence_report(w.bytes);
        rig_finish();
        rig_stop();
    }
}

// ---- the watch notices a broken rule ----

// A fault put into the station for one test (RigFault), taken out again at its end.
struct WithFault {
    explicit WithFault(RigFault fault) { rig.fault = fault; }
    ~WithFault() { rig.fault = RigFault::none; }
    WithFault(const WithFault&) = delete;
    WithFault& operator=(const WithFault&) = delete;
};

// A RemoteSide linked as a Client, its keyer told tune on and the left paddle by the peer.
SequenceWriter remote_side_keyed() {
    SequenceWriter w(shape_remote_side | shape_client);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
    w.peer(PEER_TUNE, 1).peer(PEER_PADDLE, 2);
    w.add(Op::writer, {15});
    return w;
}

TEST(StationSequenceWatch, NoticesARemoteSideThatForgetsToRelease) {
    const WithFault fault(RigFault::release_forgotten);
    SequenceWriter w = remote_side_keyed();
    w.add(Op::disconnect, {0}).add(Op::writer, {15});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_TRUE(outcome.violated);
    EXPECT_EQ(outcome.invariant, invariant_key_up) << outcome.detail;
    EXPECT_NE(outcome.detail.find("tune is on"), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.detail.find("paddle state is 2"), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.detail.find("the key is down"), std::string::npos) << "the peer's dits, keyed:\n" << outcome.detail;
}

TEST(StationSequenceWatch, TheSameSequenceWithTheProgramsReleaseKeepsTheRule) {
    SequenceWriter w = remote_side_keyed();
    w.add(Op::disconnect, {0}).add(Op::writer, {15}).add(Op::keyer_clock, {15});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_FALSE(outcome.violated) << outcome.invariant << ": " << outcome.detail;
}

TEST(StationSequenceWatch, NoticesASilentLinkThatIsNotReleased) {
    const WithFault fault(RigFault::release_forgotten);
    SequenceWriter w = remote_side_keyed();
    w.add(Op::keepalive, {5});  // twelve seconds without a packet
    w.add(Op::writer, {15});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_key_up) << outcome.detail;
    EXPECT_NE(outcome.detail.find("fell silent"), std::string::npos) << outcome.detail;
}

// A queue that takes the first byte of every item, as the queue once did byte by byte.
TEST(StationSequenceWatch, NoticesACommandWithoutItsArgumentInTheQueue) {
    const WithFault fault(RigFault::argument_lost);
    SequenceWriter w(shape_converse, 2);  // M1: "[P]CQ TEST[N]"
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::message_click, {0}).add(Op::player, {4});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_whole_items) << outcome.detail;
}

// A stop that slips in while the player feeds (as if the player's lock were missing):
// the item goes into the local queue, then the stop, then the player hands the same
// item to the peer.
TEST(StationSequenceWatch, NoticesAMessageByteQueuedAfterItsStop) {
    const WithFault fault(RigFault::stop_while_queueing);
    SequenceWriter w(shape_control_point | shape_server, 1);  // M1: "CQ CQ DE TEST"
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
    w.add(Op::message_click, {0}).add(Op::player, {2});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_stopped_message) << outcome.detail;
}

// A console whose Tune off never reaches the local keyer (as when, linked, it went to the
// peer only).
TEST(StationSequenceWatch, NoticesATuneOffThatLeavesTheKeyerTuned) {
    const WithFault fault(RigFault::tune_off_lost);
    for (const Op let_go : {Op::tune, Op::clear}) {
        SequenceWriter w(shape_converse);
        w.add(Op::open_close, {0}).add(Op::tune).add(Op::writer, {15}).add(let_go).add(Op::settle, {3});
        const Outcome outcome = sequence_run(w.bytes);
        EXPECT_EQ(outcome.invariant, invariant_key_up) << outcome.detail;
        EXPECT_NE(outcome.detail.find("tune is on"), std::string::npos) << outcome.detail;
    }
}

// A station that loads its stored block, pins and all, whatever it was asked to load (as
// Setup's Done once did under a standing Converse link when it changed the role).
TEST(StationSequenceWatch, NoticesAConverseKeyerUnmutedWhileTheLinkStands) {
    const WithFault fault(RigFault::stored_block_loaded);
    SequenceWriter w(shape_converse | shape_server);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0}).add(Op::writer, {15});
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_converse_muted) << outcome.detail;
    EXPECT_NE(outcome.detail.find("pins are 06"), std::string::npos) << outcome.detail;
}

// A writer that goes on writing while the keyer holds: the keyer's buffer overflows, and
// bytes the operator typed are lost. The same typing with the program's writer keeps the
// rule.
TEST(StationSequenceWatch, NoticesAWriterThatOverfillsTheKeyer) {
    SequenceWriter w(shape_converse, 0, 0, 1);  // a keyer that holds above 8 bytes
    w.add(Op::open_close, {0}).add(Op::settle, {3});
    for (int i = 0; i < 120; ++i) w.add(Op::type_key, {'E'}).add(Op::writer, {0}).add(Op::reader, {15});
    EXPECT_FALSE(sequence_run(w.bytes).violated);
    const WithFault fault(RigFault::hold_ignored);
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_no_overflow) << outcome.detail;
}

// A ControlPoint that tunes its own transmitter for its peer, as every role once did.
TEST(StationSequenceWatch, NoticesAControlPointKeyedByItsPeer) {
    SequenceWriter w(shape_control_point | shape_server);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0});
    w.peer(PEER_TUNE, 1).add(Op::writer, {15});
    EXPECT_FALSE(sequence_run(w.bytes).violated);
    const WithFault fault(RigFault::control_point_obeys);
    const Outcome outcome = sequence_run(w.bytes);
    EXPECT_EQ(outcome.invariant, invariant_who_keys) << outcome.detail;
    EXPECT_NE(outcome.detail.find("asked to tune for its peer"), std::string::npos) << outcome.detail;
}

// A message's item that its queue refused (full) must be offered again, before anything
// else of the message, and a message that ends by itself owes none.
TEST(StationSequenceWatch, NoticesAMessageItemRefusedAndNeverTaken) {
    const std::uint8_t a[] = {'A'}, b[] = {'B'}, ptt_off[] = {0x18, 0x00};
    struct Step {
        const std::uint8_t* item;
        int n;
        bool taken;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
        int ended;  // 0: still playing, 1: ended by itself, 2: stopped
        bool violated;
    } cases[] = {
        {"refused, offered again, taken", {{a, 1, false}, {a, 1, true}, {b, 1, true}}, 1, false},
        {"refused, the next item offered instead", {{a, 1, false}, {b, 1, true}}, 0, true},
        {"the last item refused, then the end", {{a, 1, true}, {ptt_off, 2, false}}, 1, true},
        {"the last item refused, then a stop", {{a, 1, true}, {ptt_off, 2, false}}, 2, false},
    };
    for (const auto& c : cases) {
        KeyUpWatch watch;
        for (const Step& step : c.steps) watch.player_offered(7, step.item, step.n, step.taken);
        if (c.ended != 0) watch.player_ended(7, c.ended == 1);
        EXPECT_EQ(watch.failed(), c.violated) << c.what << ": " << watch.detail;
        if (c.violated) EXPECT_EQ(watch.invariant, invariant_message_whole) << c.what;
    }
}

TEST(StationSequenceWatch, TheShortestSequenceKeepsOnlyWhatBreaksTheRule) {
    const WithFault fault(RigFault::release_forgotten);
    SequenceWriter w = remote_side_keyed();
    // Noise that has nothing to do with the fault.
    w.add(Op::pot, {9}).add(Op::keyer_clock, {3}).peer(PEER_PING, 7).add(Op::reader, {15});
    w.add(Op::disconnect, {0}).add(Op::writer, {15});
    const Outcome outcome = sequence_run(w.bytes);
    ASSERT_TRUE(outcome.violated);
    const std::vector<std::uint8_t> shortest = sequence_shortest(w.bytes, outcome.invariant);
    const std::string report = sequence_report(shortest);
    EXPECT_LT(shortest.size(), w.bytes.size());
    EXPECT_EQ(report.find("speed pot"), std::string::npos) << report;
    EXPECT_NE(report.find("peer sends PEER_PADDLE 2"), std::string::npos) << report;
    EXPECT_NE(report.find("the peer closes the link"), std::string::npos) << report;
}

}  // namespace
