// The wide operator events of the station sequences: how they are read from bytes, and
// that the rig makes them take the program's own paths (the editor's Save, the setup
// dialog's controls and Done) so that a long message fills the keyer's queue and a bad
// Setup field is refused as the program refuses it.
#include "sequence/sequence_events.h"
#include "sequence/sequence_run.h"
#include "sequence/setup_changes.h"
#include "sequence/station_rig.h"

#include "keyer/keyer_link.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace station_sequence;

// The field byte of a control, by its place in the form's bindings.
std::uint8_t field_of(SetupField id) {
    int at = 0;
    for (const SetupTextBinding& b : setup_text_bindings) {
        if (b.field == id) return static_cast<std::uint8_t>(at);
        ++at;
    }
    for (const SetupCheckBinding& b : setup_check_bindings) {
        if (b.field == id) return static_cast<std::uint8_t>(at);
        ++at;
    }
    for (const SetupListBinding& b : setup_list_bindings) {
        if (b.field == id) return static_cast<std::uint8_t>(at);
        ++at;
    }
    ADD_FAILURE() << "no field " << static_cast<int>(id);
    return 0;
}

// The value byte that makes a number edit hold `text` (a plain number or one of the
// special texts).
std::uint8_t number_value(const std::string& text) {
    for (int v = 0; v < 256; ++v)
        if (setup_number_text(static_cast<std::uint8_t>(v)) == text) return static_cast<std::uint8_t>(v);
    ADD_FAILURE() << "no value types \"" << text << "\"";
    return 0;
}

std::uint8_t host_value(const std::string& text) {
    for (int v = 0; v < 256; ++v)
        if (setup_host_text(static_cast<std::uint8_t>(v)) == text) return static_cast<std::uint8_t>(v);
    ADD_FAILURE() << "no value types \"" << text << "\"";
    return 0;
}

// Runs the sequence event by event; `after` looks at the station after each event (by
// its index), `at_end` after the last, before the rig lets go of it.
void run_looking(const std::vector<std::uint8_t>& bytes, const std::function<void(std::size_t)>& after,
                 const std::function<void()>& at_end) {
    const Sequence sequence = sequence_parse(bytes.data(), bytes.size());
    rig_start(sequence.shape);
    for (std::size_t i = 0; i < sequence.events.size(); ++i) {
        rig_apply(sequence.events[i]);
        if (after) after(i);
    }
    std::string invariant, detail;
    EXPECT_FALSE(rig_violation(&invariant, &detail)) << invariant << ": " << detail;
    if (at_end) at_end();
    rig_finish();
    rig_stop();
}

// ---- the encoding ----

TEST(StationSequenceEvents, TheWideEventsTakeTheirLengthFromTheirOwnBytes) {
    const auto op = [](Op o) { return static_cast<std::uint8_t>(o); };
    const std::uint8_t tune = op(Op::tune);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> events;  // after the shape
        std::vector<std::size_t> lengths;  // of each event with its opcode byte
    };
    std::vector<std::uint8_t> text_300 = {op(Op::message_text), 1, 0x2C, 0x01};
    text_300.insert(text_300.end(), 300, 'A');
    text_300.push_back(tune);
    std::vector<std::uint8_t> text_high_bits = {op(Op::message_text), 1, 3, 0xFE, 'A', 'B', 'C', tune};
    const std::vector<Case> cases = {
        {"a 300-character text, then Tune", text_300, {1 + 3 + 300, 1}},
        {"only bit 0 of p2 counts", text_high_bits, {1 + 3 + 3, 1}},
        {"Setup with three changes, cancelled", {op(Op::setup_fields), 0x23, 7, 4, 45, 5, 0, 6, 1, tune}, {1 + 2 + 6, 1}},
        {"Setup with no change", {op(Op::setup_fields), 0x40, 7, tune}, {1 + 2, 1}},
        {"Setup with 31 changes swallows what follows", {op(Op::setup_fields), 0x1F, 7, tune, tune}, {5}},
        {"a text cut short by the end", {op(Op::message_text), 0, 10, 0, 'A', 'B'}, {6}},
        {"the link's events: an extension packet, a relink, a stop signal, time passing",
         {op(Op::extension), 2, 2, 30, op(Op::relink), op(Op::stop_signal), 1, op(Op::time_ms), 8, tune},
         {1 + 3, 1, 1 + 1, 1 + 1, 1}},
        // The older events keep their lengths.
        {"message_edit and setup_done", {op(Op::message_edit), 0, 26, 'A', 'B', op(Op::setup_done), 1, 2, 3, 4, tune},
         {1 + 2 + 2, 1 + 4, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = {0, 0, 0, 0};
        bytes.insert(bytes.end(), c.events.begin(), c.events.end());
        const Sequence sequence = sequence_parse(bytes.data(), bytes.size());
        std::vector<std::size_t> lengths;
        for (const auto& [start, length] : sequence.spans) lengths.push_back(length);
        EXPECT_EQ(lengths, c.lengths) << c.what;
    }
}

TEST(StationSequenceEvents, BytesMissingAtTheEndReadAsZero) {
    // Two changes announced, one and a half there: the missing value reads as 0.
    SequenceWriter w(shape_converse);
    w.bytes.insert(w.bytes.end(), {static_cast<std::uint8_t>(Op::setup_fields), 2, 0x08, field_of(SetupField::weight),
                                   45, field_of(SetupField::tail)});
    const Sequence sequence = sequence_parse(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(sequence.events.size(), 1u);
    EXPECT_EQ(event_text(sequence.events[0]),
              "operator opens Setup (the probe finds com32), types \"45\" into Weight, types \"0\" into Tail and "
              "clicks Done");
}

TEST(StationSequenceEvents, ReportsReadInTheOperatorsWords) {
    SequenceWriter w(shape_converse);
    w.add_text(Op::message_text, 2, "[P]" + std::string(297, 'A') + "\x0B");
    w.add_setup(0x09, {{field_of(SetupField::max_wpm), number_value("")},
                       {field_of(SetupField::com_port), 1},
                       {field_of(SetupField::net_client), 0},
                       {field_of(SetupField::swap), 0},
                       {field_of(SetupField::role), 2},
                       {field_of(SetupField::host), host_value("10.1.2.3")}},
                false);
    const Sequence sequence = sequence_parse(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(sequence.events.size(), 2u);
    EXPECT_EQ(event_text(sequence.events[0]),
              "operator writes M3 in the editor and saves it: \"[P]<297 x A>\\x0B\" (301 characters)");
    EXPECT_EQ(event_text(sequence.events[1]),
              "operator opens Setup (the probe finds com1, com32), types \"\" into Max WPM, picks com32 in the Local ZT "
              "COM port list, clicks Net Client, clears Swap, picks RemoteSide in the role list, types \"10.1.2.3\" "
              "into IP Address and clicks Cancel");
}

// The wider events by name: the writer's helpers give the named packet, stamp and time.
TEST(StationSequenceEvents, TheLinksEventsAreWrittenAndReadByName) {
    SequenceWriter w(shape_remote_side | shape_server, 0, 0, shape_lonvar_remote | shape_link_key);
    w.add(Op::connect, {connect_param(PeerKind::wrong_key)}).peer(PEER_TUNE, 1).peer_keys(PEER_KEY_CHAR, {item_ptt, 1});
    w.announce(0x03).paddle_stamp(2, 30, true).wait_ms(850).add(Op::stop_signal, {2});
    const Sequence sequence = sequence_parse(w.bytes.data(), w.bytes.size());
    std::vector<std::string> texts;
    for (const Event& e : sequence.events) texts.push_back(event_text(e));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "the peer station connects (at a keyed station: a wrong key)",
                         "peer sends PEER_TUNE 1",
                         "peer sends PEER_KEY_CHAR 24",
                         "peer sends PEER_KEY_CHAR 1",
                         "peer sends PEER_EXTENSION announce (quick release, timed paddle)",
                         "peer sends PEER_EXTENSION paddle stamp: left closed, made 30 ms ago (held back)",
                         "850 ms pass",
                         "lonvar-remote gets SIGHUP",
                     }));
    EXPECT_NE(shape_text(sequence.shape).find("lonvar-remote (always RemoteSide), link key"), std::string::npos);
}

// ---- Setup through the program's own path ----

// What Done stores: a value that passes its check is taken, a failed one keeps the old
// value and stops Done (nothing of the later steps is stored), and a control the dialog
// has disabled cannot be changed at all.
TEST(StationSequenceSetup, DoneTakesWhatPassesAndAFailedFieldKeepsItsOldValue) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> changes;
        bool done;
        std::uint8_t probe;
        std::function<void()> expect;
    };
    const auto weight = [] { return settings.keyer_defaults.weight; };
    const auto mode = [] { return settings.keyer_defaults.mode_register; };
    const std::uint8_t w = field_of(SetupField::weight), swap = field_of(SetupField::swap);
    const std::vector<Case> cases = {
        {"Weight 45", {{w, number_value("45")}}, true, 7, [&] { EXPECT_EQ(weight(), 45); }},
        {"Weight 251 with Swap: refused, Swap not stored",
         {{w, number_value("251")}, {swap, 1}},
         true,
         7,
         [&] {
             EXPECT_EQ(weight(), 50);
             EXPECT_EQ(mode() & mode_swap, 0);
         }},
        {"Weight \"abc\" reads as 0", {{w, number_value("abc")}}, true, 7, [&] { EXPECT_EQ(weight(), 50); }},
        {"Weight 45 cancelled", {{w, number_value("45")}, {swap, 1}}, false, 7, [&] {
             EXPECT_EQ(weight(), 50);
             EXPECT_EQ(mode() & mode_swap, 0);
         }},
        {"Swap with the default numbers", {{swap, 1}}, true, 7, [&] { EXPECT_EQ(mode() & mode_swap, mode_swap); }},
        // 255 characters reach Done whole; of 300 the dialog gives back the leading zeros only.
        {"LeadIn of 255 characters", {{field_of(SetupField::lead_in), number_value(std::string(252, '0') + "050")}},
         true, 7, [] { EXPECT_EQ(settings.keyer_defaults.lead_in, 50); }},
        {"LeadIn of 300 characters", {{field_of(SetupField::lead_in), number_value(std::string(297, '0') + "050")}},
         true, 7, [] { EXPECT_EQ(settings.keyer_defaults.lead_in, 0); }},
        {"Min 5, Max 99",
         {{field_of(SetupField::min_wpm), number_value("5")}, {field_of(SetupField::max_wpm), number_value("99")}},
         true,
         7,
         [] { EXPECT_EQ(settings.keyer_defaults.wpm_range, 94); }},
        {"Max 4294967296: refused", {{field_of(SetupField::max_wpm), number_value("4294967296")}}, true, 7,
         [] { EXPECT_EQ(settings.keyer_defaults.wpm_range, 20); }},
        {"com32 of com1, com3, com32", {{field_of(SetupField::com_port), 2}}, true, 0x0D,
         [] { EXPECT_EQ(settings.com_port, 32u); }},
        {"no port found: the configured one stays", {{field_of(SetupField::com_port), 2}}, true, 0,
         [] { EXPECT_EQ(settings.com_port, 1u); }},
        // RemoteSide greys the keyer's fields at once: the weight typed after it is not.
        {"Net Client, RemoteSide, then Weight 45",
         {{field_of(SetupField::net_client), 0}, {field_of(SetupField::role), 2}, {w, number_value("45")}},
         true,
         7,
         [&] {
             EXPECT_EQ(net_role(settings.net_flags), net_role_remote_side);
             EXPECT_EQ(weight(), 50);
         }},
        {"Net Client and an address",
         {{field_of(SetupField::net_client), 0}, {field_of(SetupField::host), host_value("10.1.2.3")}},
         true,
         7,
         [] {
             EXPECT_EQ(net_mode(settings.net_flags), net_mode_client);
             EXPECT_STREQ(settings.host, "10.1.2.3");
         }},
        // With the network off the address is greyed: the host stays.
        {"an address with the network off", {{field_of(SetupField::host), host_value("10.1.2.3")}}, true, 7,
         [] { EXPECT_STREQ(settings.host, "127.0.0.1"); }},
        {"a name longer than the dialog reads back",
         {{field_of(SetupField::net_client), 0}, {field_of(SetupField::host), host_value("127.0.0.1" + std::string(300, '1'))}},
         true,
         7,
         [] { EXPECT_EQ(strnlen(settings.host, settings_text_size), settings_text_size - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceWriter sequence(shape_converse);
        sequence.add(Op::open_close, {0}).add(Op::writer, {15});
        std::vector<std::uint8_t> setup = {static_cast<std::uint8_t>(Op::setup_fields),
                                           static_cast<std::uint8_t>(c.changes.size() | (c.done ? 0 : 0x20)), c.probe};
        for (const auto& [field, value] : c.changes) setup.insert(setup.end(), {field, value});
        sequence.bytes.insert(sequence.bytes.end(), setup.begin(), setup.end());
        sequence.add(Op::writer, {15});
        run_looking(sequence.bytes, nullptr, c.expect);
    }
}

// ---- long messages ----

// The keyer's bytes on the line, from a run's log.
std::string keyed_text(const std::vector<std::string>& log) {
    std::string keyed;
    for (const std::string& line : log) {
        const std::size_t at = line.find("keyer <- ");
        if (at == std::string::npos) continue;
        const std::string bytes = line.substr(at + 9);
        if (bytes.size() == 2) keyed += static_cast<char>(std::stoi(bytes, nullptr, 16));  // one letter
        if (bytes == "18 01") keyed += "<PTT on>";
        if (bytes == "18 00") keyed += "<PTT off>";
    }
    return keyed;
}

// Time for a keyer to send what it holds: the loops run until quiet, the keyer's clock
// moves on, and again.
void let_it_play(SequenceWriter& w, int rounds) {
    for (int i = 0; i < rounds; ++i) w.add(Op::settle, {63}).add(Op::keyer_clock, {15});
}

// The editor keeps 255 characters of a longer text (the record's field holds 255 and its
// zero); the player plays what was kept.
TEST(StationSequenceMessages, TheEditorKeepsWhatTheRecordHoldsAndThePlayerPlaysIt) {
    for (const std::size_t length : {254u, 255u, 256u, 300u, 511u}) {
        SequenceWriter w(shape_converse);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
        w.add(Op::open_close, {0}).add(Op::writer, {15}).add_text(Op::message_text, 3, text);
        w.add(Op::message_click, {3});
        let_it_play(w, 12);
        std::vector<std::string> log;
        const Outcome outcome = sequence_run(w.bytes, &log);
        EXPECT_FALSE(outcome.violated) << outcome.invariant << ": " << outcome.detail;
        const std::size_t kept = length < settings_text_size ? length : settings_text_size - 1;
        const std::string keyed = keyed_text(log);
        // The keyer's own answers to the opening aside, the letters in order.
        EXPECT_NE(keyed.find(text.substr(0, kept)), std::string::npos) << length;
        if (length > kept)
            EXPECT_EQ(keyed.find(text.substr(0, kept + 1)), std::string::npos) << length << ": more than was kept";
    }
}

// A long message at a ControlPoint linked as a Server fills the keyer's queue: the player
// waits while it is full and the message still reaches the keyer whole, its PTT-off last.
TEST(StationSequenceMessages, ALongMessageFillsTheKeyersQueueAndReachesItWhole) {
    std::string body;
    for (int i = 0; i < 150; ++i) body += static_cast<char>('A' + i % 26);
    SequenceWriter w(shape_control_point | shape_server);
    w.add(Op::open_close, {0}).add(Op::writer, {15}).add(Op::connect, {0}).add(Op::writer, {15});
    w.add_text(Op::message_text, 0, "[P]" + body + "[N]").add(Op::message_click, {0});
    let_it_play(w, 12);
    bool full = false;
    run_looking(w.bytes, [&](std::size_t) { full = full || keyer_link.ring.full != 0; }, nullptr);
    EXPECT_TRUE(full) << "the queue was not full while the message played";

    std::vector<std::string> log;
    const Outcome outcome = sequence_run(w.bytes, &log);
    EXPECT_FALSE(outcome.violated) << outcome.invariant << ": " << outcome.detail;
    EXPECT_NE(keyed_text(log).find("<PTT on>" + body + "<PTT off>"), std::string::npos) << keyed_text(log);
}

}  // namespace
