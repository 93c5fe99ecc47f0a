// The station's Open and Close: the keyer half of Open, attach and detach, with the two loops
// running on a fake line.
#include "station_fixture.h"

#include "keyer/keyer_port.h"
#include "windows/rules/com_port_rules.h"
#include "messages/message_sender.h"
#include "station/console.h"
#include "station/key_release.h"
#include "station/keyer_open.h"
#include "station/console_start.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes handshake = {0x13, 0x13, 0x13, 0x00, 0x04, keyer_echo_test_byte, 0x00, 0x02};

class StationOpenClose : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        settings.com_port = 3;
    }

    static void answer(std::initializer_list<int> replies) {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.handshake_replies = replies;
    }
    static Bytes frame() {
        Bytes f = {0x0F};
        const auto* block = reinterpret_cast<const std::uint8_t*>(&settings.keyer_defaults);
        f.insert(f.end(), block, block + sizeof(KeyerDefaults));
        f.insert(f.end(), {0x07, 0x15});
        return f;
    }
    static Bytes concat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // Attached to a keyer and tuned; then the port goes: reads fail and writes reach
    // nothing. With `one_failed_read` the reader stays in its first back-off.
    static void tuned_then_port_gone(bool one_failed_read) {
        ASSERT_EQ(fake_keyer_attach(23), 0);
        keyer_link.version = 23;
        keyer_set_tune(1);
        ASSERT_TRUE(fake_keyer.wait_until([] { return written_is(concat({handshake, {0x0B, 0x01}})); },
                                          std::chrono::seconds(20)));
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = true;
        fake_keyer.hold_back_off = one_failed_read;
        fake_keyer.writes_fail = true;
        fake_keyer.changed.notify_all();
    }
    static bool written_is(const Bytes& expected) {
        Bytes all;
        for (const auto& w : fake_keyer.writes) all.insert(all.end(), w.begin(), w.end());
        return all == expected;
    }
};

TEST_F(StationOpenClose, PortNames) {
    const std::pair<unsigned, const char*> table[] = {
        {1, "com1:"}, {9, "com9:"}, {10, "\\\\.\\COM10"}, {16, "\\\\.\\COM16"}, {17, "\\\\.\\COM17"}, {32, "\\\\.\\COM32"},
    };
    for (const auto& [number, name] : table) {
        char out[24];
        keyer_port_name(number, out, sizeof out);
        EXPECT_STREQ(out, name);
    }
}

TEST_F(StationOpenClose, OpenLoadsTheKeyerAndSelectsItsCommandSet) {
    const struct {
        std::uint8_t version;
        Bytes command_set;
        std::uint8_t extended;
    } table[] = {{19, {0x00, 0x0A}, 0}, {20, {0x00, 0x0B}, 1}, {23, {0x00, 0x0B}, 1}};
    for (const auto& c : table) {
        SCOPED_TRACE(int(c.version));
        fake_keyer.reset();
        fake_window.reset();
        answer({keyer_echo_test_byte, c.version});

        EXPECT_EQ(station_open(), 1);
        EXPECT_EQ(fake_keyer.opened_number, 3u);
        EXPECT_EQ(fake_window.text(Shown::log),
                  "---Begin Connect Log----------------\r\nOpen Com:3 \r\nAttach Local ZT: "
                  "\r\nLoad Local ZT settings...Done");
        EXPECT_EQ(fake_window.text(Shown::keyer_status),
                  "Local Zentor V" + std::to_string(c.version) + " OnLine");
        EXPECT_EQ(station.keyer_online, 1u);
        EXPECT_EQ(keyer_link.version, c.version);
        EXPECT_EQ(keyer_link.extended, c.extended);
        EXPECT_TRUE(fake_keyer.read_timeout_lowered);
        const Bytes release = {0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00};
        const Bytes expected = concat({handshake, release, frame(), c.command_set});
        EXPECT_TRUE(fake_keyer.wait_until([&] { return written_is(expected); }))
            << "the writer lets go of the key, then sends the frame, then the command set";

        station_close();
        // The key is let go first (tune, pause, paddle, clear, PTT), then the legacy set
        // and host close.
        EXPECT_EQ(fake_keyer.written(),
                  concat({expected, release, {0x00, 0x0A, 0x00, 0x03}}));
        EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Closed");
        EXPECT_EQ(station.keyer_online, 0u);
        EXPECT_FALSE(fake_keyer.port_open) << "DTR dropped and the port closed after host close";
        EXPECT_TRUE(fake_keyer.writer_ended && fake_keyer.reader_ended);
        EXPECT_EQ(keyer_set_speed(10), keyer_not_attached);
    }
}

TEST_F(StationOpenClose, FailedOpensAreLoggedAndReleaseThePort) {
    const struct {
        int open_result;
        std::initializer_list<int> replies;
        const char* log_end;
    } table[] = {
        {port_open_failed, {}, "\r\nOpen Com:3 Com Open Failed!\r\nCheck com port settings."},
        {port_get_state_failed, {}, "\r\nOpen Com:3 GetComState Failed!\r\nCheck com port settings."},
        {port_set_state_failed, {}, "\r\nOpen Com:3 SetComState Failed!\r\nCheck com port settings."},
        {port_purge_failed, {}, "\r\nOpen Com:3 Unknown Com Error!\r\nCheck com port settings."},
        {0, {keyer_silent}, "\r\nOpen Com:3 \r\nAttach Local ZT: No Echo Response"},
        {0, {0x66}, "\r\nOpen Com:3 \r\nAttach Local ZT: Echo Mismatch"},
        {0, {keyer_echo_test_byte, keyer_silent}, "\r\nOpen Com:3 \r\nAttach Local ZT: ZT does not respond"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.log_end);
        fake_keyer.reset();
        fake_window.reset();
        fake_keyer.open_result = c.open_result;
        answer(c.replies);

        EXPECT_EQ(station_open(), 0);
        EXPECT_EQ(fake_window.text(Shown::log), std::string("---Begin Connect Log----------------") + c.log_end);
        EXPECT_FALSE(fake_keyer.port_open);
        EXPECT_EQ(fake_keyer.closes, 1);
        EXPECT_EQ(keyer_link.attached, 0);
        EXPECT_EQ(station.keyer_online, 0u);
        EXPECT_FALSE(fake_keyer.read_timeout_lowered);
        EXPECT_EQ(keyer_detach(), keyer_not_attached);
    }
    // The next Open succeeds once the keyer answers.
    fake_keyer.open_result = 0;
    answer({keyer_echo_test_byte, 23});
    EXPECT_EQ(station_open(), 1);
    EXPECT_EQ(station.keyer_online, 1u);
}

TEST_F(StationOpenClose, LocalKeyerOffOpensNoPort) {
    settings.net_flags = net_local_keyer_off;
    EXPECT_EQ(station_open(), 1);
    EXPECT_EQ(fake_window.text(Shown::log), "---Begin Connect Log----------------");
    EXPECT_EQ(fake_keyer.opens, 0);
}

TEST_F(StationOpenClose, ThreadsThatCannotStartLeaveNothingAttached) {
    fake_keyer.loops_fail = true;
    answer({keyer_echo_test_byte, 23});
    EXPECT_EQ(station_open(), 0);
    EXPECT_EQ(keyer_link.attached, 0);
    EXPECT_FALSE(fake_keyer.port_open);
    EXPECT_EQ(station.keyer_online, 0u);
}

TEST_F(StationOpenClose, QueuedTextDrainsAndEchoesReachTheEchoLine) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    for (char c : std::string("CQ TEST")) keyer_queue_char(static_cast<std::uint8_t>(c));
    const Bytes text = {'C', 'Q', ' ', 'T', 'E', 'S', 'T'};
    EXPECT_TRUE(fake_keyer.wait_until([&] { return written_is(concat({handshake, text})); }));
    fake_keyer.feed({'C', 'Q'});
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 2; }));
    EXPECT_EQ(fake_window.text(Shown::echo), "CQ");
}

TEST_F(StationOpenClose, BreakInEmptiesTheRingWithoutWaitingForARequest) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    fake_keyer.feed({0xC1});  // hold
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    for (int i = 0; i < 10; ++i) keyer_queue_char('E');
    fake_keyer.feed({0xC3});  // hold and break-in
    EXPECT_TRUE(fake_keyer.wait_until([] { return keyer_link.ring.count == 0; }));
    fake_keyer.feed({0xC0});
    keyer_set_speed(33);  // a request after the release: proof the writer ran past it
    EXPECT_TRUE(fake_keyer.wait_until([] { return written_is(concat({handshake, {0x02, 33}})); }))
        << "no discarded byte reached the keyer";
}

TEST_F(StationOpenClose, APushbuttonOfAnExtendedKeyerNeitherHoldsNorDiscards) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    fake_keyer.feed({0xC9});  // button 1 down
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    for (char c : std::string("HI")) keyer_queue_char(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(fake_keyer.wait_until([] { return written_is(concat({handshake, {'H', 'I'}})); }));
    fake_keyer.feed({0xCA});  // button 2
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 2; }));
    EXPECT_EQ(keyer_link.break_in_pending, 0);
}

TEST_F(StationOpenClose, AVanishedKeyerStillDetaches) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = true;
        fake_keyer.writes_fail = true;
        fake_keyer.changed.notify_all();
    }
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.back_offs >= 2; })) << "the reader rests after faults";
    keyer_queue_char('A');
    keyer_set_speed(12);
    EXPECT_EQ(keyer_detach(), 0);
    EXPECT_FALSE(fake_keyer.port_open);
    EXPECT_TRUE(fake_keyer.writer_ended && fake_keyer.reader_ended);
}

TEST_F(StationOpenClose, ExitLetsGoOfTheKeyButLeavesTheKeyerAttachedOnTheWire) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    fake_keyer.feed({0xC1});  // hold: the queued text stays queued
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    const std::uint8_t ptt_on[2] = {0x18, 0x01};
    keyer_queue_item(ptt_on, 2);
    keyer_queue_char('E');
    keyer_set_tune(1);
    station.tune_on = 1;
    message_state.playing = 3;
    ASSERT_TRUE(fake_keyer.wait_until([] { return written_is(concat({handshake, {0x0B, 0x01}})); }));

    station_exit();  // returns once the release is on the line
    EXPECT_EQ(fake_keyer.written(),
              concat({handshake, {0x0B, 0x01}, {0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00}}));
    EXPECT_EQ(message_state.playing, 0);
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(keyer_link.attached, 1) << "no legacy set, no host close";
}

TEST_F(StationOpenClose, APortThatKeepsFailingIsToldOnceAndAWorkingOneAgain) {
    answer({keyer_echo_test_byte, 23});
    ASSERT_EQ(station_open(), 1);
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = true;
        fake_keyer.changed.notify_all();
    }
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.back_offs >= 8; }));
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Port Failing");
    EXPECT_EQ(fake_window.count_text(Shown::keyer_status, "Local Zentor Port Failing"), 1);
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = false;
    }
    fake_keyer.feed({'E'});
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor V23 OnLine");
}

// A release written while the port was gone reached no keyer: when the port works again,
// it goes out again, before anything else.
TEST_F(StationOpenClose, AReleaseWrittenWhileThePortWasGoneIsRepeatedWhenItWorksAgain) {
    ASSERT_NO_FATAL_FAILURE(tuned_then_port_gone(false));
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.back_offs >= 8; }));
    fake_keyer.clear_writes();
    station_release_key();
    // The release counts as written before its pass ends: the pass goes on to retry the
    // switches whose off failed, and those writes must be behind us before the port works.
    ASSERT_TRUE(fake_keyer.wait_until([] {
        return keyer_release_written() && fake_keyer.writer_idle && !fake_keyer.wake && !fake_keyer.nudge;
    }));
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = false;
        fake_keyer.writes_fail = false;
    }
    fake_keyer.clear_writes();
    fake_keyer.feed({'E'});
    EXPECT_TRUE(fake_keyer.wait_until(
        [] { return written_is({0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00}); }))
        << "the release again, once";
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor V23 OnLine");
    // A release that was written is not repeated.
    fake_keyer.clear_writes();
    int faulted = 0;
    {
        std::lock_guard guard(fake_keyer.lock);
        faulted = fake_keyer.back_offs;
        fake_keyer.read_fault = true;
        fake_keyer.changed.notify_all();
    }
    EXPECT_TRUE(fake_keyer.wait_until([faulted] { return fake_keyer.back_offs >= faulted + 8; }));
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = false;
    }
    fake_keyer.feed({'F'});
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 2; }));
    EXPECT_TRUE(fake_keyer.written().empty());
}

// A glitch too short to be reported (one failed read): the operator's Tune off and Clear
// made meanwhile reached no keyer, and go out once a read works again.
TEST_F(StationOpenClose, ATuneOffAndClearWrittenWhileThePortWasGoneGoOutWhenItWorksAgain) {
    ASSERT_NO_FATAL_FAILURE(tuned_then_port_gone(true));
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.back_offs == 1; }));
    fake_keyer.clear_writes();
    keyer_set_tune(0);
    keyer_clear();
    const auto tried = [](const Bytes& write) {
        return std::find(fake_keyer.writes.begin(), fake_keyer.writes.end(), write) != fake_keyer.writes.end();
    };
    ASSERT_TRUE(fake_keyer.wait_until([&] {
        return tried({0x0A, 0x18, 0x00}) && tried({0x0B, 0x00}) && fake_keyer.writer_idle && !fake_keyer.wake &&
               !fake_keyer.nudge;
    })) << "the clear and the tune off, written while the port was gone";
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = false;
        fake_keyer.writes_fail = false;
        fake_keyer.hold_back_off = false;
        fake_keyer.writes.clear();
        fake_keyer.incoming.push_back('E');
        fake_keyer.changed.notify_all();
    }
    EXPECT_TRUE(fake_keyer.wait_until([] { return written_is({0x0A, 0x18, 0x00, 0x0B, 0x00}); }))
        << "the clear and the tune off again, once";
    EXPECT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    EXPECT_EQ(fake_keyer.back_offs, 1);
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "") << "a glitch this short is neither reported failing nor back";
    EXPECT_FALSE(station.keyer_port_failing);
}

// Open, Tune on, then the keyer's device goes away: every read and write fails until the
// reader has reported the port failing. Attaching again then meets a new keyer on the line:
// the first handshake byte brings the port back.
class KeyerPortGone : public StationOpenClose {
protected:
    void open_tune_and_pull() {
        answer({keyer_echo_test_byte, 23});
        ASSERT_EQ(station_open(), 1);
        console_tune();
        ASSERT_TRUE(fake_keyer.wait_until([] {
            const Bytes all = line(), tune_on = {0x0B, 0x01};
            return std::search(all.begin(), all.end(), tune_on.begin(), tune_on.end()) != all.end();
        })) << "tune on";
        {
            std::lock_guard guard(fake_keyer.lock);
            fake_keyer.read_fault = true;
            fake_keyer.writes_fail = true;
            fake_keyer.changed.notify_all();
        }
        ASSERT_TRUE(fake_keyer.wait_until([] { return station.keyer_port_failing.load(); }));
        ASSERT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Port Failing");
        ASSERT_EQ(fake_window.text(Shown::tune_button), "Off");
        pane_before = fake_window.text(Shown::log);
        fake_keyer.after_write = [](const std::vector<std::uint8_t>& bytes) {
            if (bytes != std::vector<std::uint8_t>{0x13}) return;
            std::lock_guard guard(fake_keyer.lock);
            fake_keyer.read_fault = false;
            fake_keyer.writes_fail = false;
        };
    }
    // Everything written so far; called under the fake's lock (inside wait_until).
    static Bytes line() {
        Bytes all;
        for (const auto& w : fake_keyer.writes) all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    // What went on the line from the new keyer's handshake on (the last handshake).
    static Bytes since_handshake() {
        const Bytes all = line();
        const auto at = std::find_end(all.begin(), all.end(), handshake.begin(), handshake.end());
        return Bytes(at, all.end());
    }
    std::string pane_before;
};

TEST_F(KeyerPortGone, AttachingAgainLetsGoOfTheKeyBeforeTheSettingsAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(open_tune_and_pull());
    answer({keyer_echo_test_byte, 23});
    EXPECT_EQ(keyer_reattach_for_station(), 1);

    const Bytes release = {0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00};
    const Bytes expected = concat({handshake, release, frame(), {0x00, 0x0B}});
    EXPECT_TRUE(fake_keyer.wait_until([&] { return since_handshake() == expected; }))
        << "the release first, then the frame and the command set, and nothing else";
    EXPECT_EQ(fake_window.text(Shown::log),
              pane_before + "\r\nKeyer device back: attaching it again\r\nOpen Com:3 \r\nAttach Local ZT: "
                            "\r\nLoad Local ZT settings...Done");
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor V23 OnLine");
    EXPECT_FALSE(station.keyer_port_failing);
    EXPECT_EQ(station.keyer_online, 1u);
    EXPECT_EQ((std::pair{fake_keyer.opens, fake_keyer.closes}), (std::pair{2, 1})) << "the dead port closed first";
    // The window shows the key let go, as the keyer now has it.
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(fake_window.text(Shown::pause_button), "Pause");
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(station.pause_on, 0);
}

// Mid-link the keyer attached again gets what the link put in force, not the stored
// block: a linked Converse keyer stays muted under its peer, and at an unattended
// RemoteSide the block its ControlPoint loaded stays.
TEST_F(KeyerPortGone, AttachingAgainMidLinkLoadsWhatTheLinkPutInForce) {
    const struct {
        const char* what;
        std::uint32_t role;
        bool link_block;
        std::uint8_t pins, speed;
    } cases[] = {
        {"Converse", net_role_converse, false, 0x02, 16},  // stored pins 0x07: PTT and Port1 off
        {"RemoteSide, the ControlPoint's block", net_role_remote_side, true, 0x05, 31},
        {"ControlPoint", net_role_control_point, false, 0x07, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        settings.keyer_defaults.pin_config = 0x07;
        ASSERT_NO_FATAL_FAILURE(open_tune_and_pull());
        settings.net_flags = (settings.net_flags & ~net_role_mask) | c.role;
        station.peer_connected = 1;
        if (c.link_block) {
            station.peer_loads_last_for_link = true;
            station.relay.link_block = settings.keyer_defaults;
            station.relay.link_block.pin_config = 0x05;
            station.relay.link_block.speed_wpm = 31;
            station.relay.link_block_held = true;
        }
        answer({keyer_echo_test_byte, 23});
        ASSERT_EQ(keyer_reattach_for_station(), 1);
        Bytes loaded = frame();
        loaded[1 + reg_pin_config] = c.pins;
        loaded[1 + reg_speed_wpm] = c.speed;
        const Bytes release = {0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00};
        const Bytes expected = concat({handshake, release, loaded, {0x00, 0x0B}});
        EXPECT_TRUE(fake_keyer.wait_until([&] { return since_handshake() == expected; }));
        station.peer_connected = 0;
    }
}

// A Tune clicked while the port was gone is owed by the dead attachment; the reattach shows
// Tune off and ends that attachment first, and once its writes work again its last pass
// lets go (tune off) instead of writing the owed tune: a keyer that then does not answer
// the new attach is left untuned.
TEST_F(KeyerPortGone, TheDeadAttachmentsLastPassLetsGoOfATuneOwed) {
    answer({keyer_echo_test_byte, 23});
    ASSERT_EQ(station_open(), 1);
    const auto idle = [] { return keyer_release_written() && fake_keyer.writer_idle && !fake_keyer.wake && !fake_keyer.nudge; };
    ASSERT_TRUE(fake_keyer.wait_until(idle)) << "the start-up written";
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.read_fault = true;
        fake_keyer.writes_fail = true;
        fake_keyer.writes.clear();
        fake_keyer.changed.notify_all();
    }
    ASSERT_TRUE(fake_keyer.wait_until([] { return station.keyer_port_failing.load(); }));
    console_tune();
    ASSERT_EQ(fake_window.text(Shown::tune_button), "Off");
    const Bytes tune_on = {0x0B, 0x01};
    ASSERT_TRUE(fake_keyer.wait_until([&] {
        return std::find(fake_keyer.writes.begin(), fake_keyer.writes.end(), tune_on) != fake_keyer.writes.end() &&
               idle();
    })) << "the tune's write, failed";
    {
        std::lock_guard guard(fake_keyer.lock);
        fake_keyer.writes_fail = false;  // its reads still fail: the reader has not seen it back
        fake_keyer.writes.clear();
    }
    answer({keyer_silent});
    EXPECT_EQ(keyer_reattach_for_station(), 0);
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");

    std::lock_guard guard(fake_keyer.lock);
    Bytes last_pass;
    for (std::size_t i = 0; i < fake_keyer.writes.size() && fake_keyer.writes[i] != Bytes{0x13}; ++i)
        last_pass.insert(last_pass.end(), fake_keyer.writes[i].begin(), fake_keyer.writes[i].end());
    EXPECT_TRUE(std::search(last_pass.begin(), last_pass.end(), tune_on.begin(), tune_on.end()) == last_pass.end())
        << "no tune on in the dead attachment's last pass";
    const Bytes release = {0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00};
    EXPECT_EQ(Bytes(last_pass.begin(), last_pass.begin() + std::min(last_pass.size(), release.size())), release)
        << "it begins with the release";
}

// The keyer tuned before its port went, and its handle died with it: the dead attachment
// could write nothing. A keyer that hears the reattach but whose answers are lost is still
// tuned, under a window that shows Tune off: the release goes to it blind, in a release's
// writes, before the port closes.
TEST_F(KeyerPortGone, AReattachNoKeyerAnswersStillWritesTheReleaseBlind) {
    ASSERT_NO_FATAL_FAILURE(open_tune_and_pull());
    answer({keyer_silent});
    EXPECT_EQ(keyer_reattach_for_station(), 0);
    EXPECT_FALSE(fake_keyer.port_open);
    std::lock_guard guard(fake_keyer.lock);
    const Bytes echo_test = {0x00, 0x04, keyer_echo_test_byte};
    const auto last_echo_test = std::find(fake_keyer.writes.rbegin(), fake_keyer.writes.rend(), echo_test);
    ASSERT_NE(last_echo_test, fake_keyer.writes.rend());
    const std::vector<Bytes> after(last_echo_test.base(), fake_keyer.writes.end());
    EXPECT_EQ(after, (std::vector<Bytes>{{0x0B, 0x00}, {0x06, 0x00}, {0x14, 0x00}, {0x0A}, {0x18, 0x00}}));
}

// A port that is back with no keyer answering yet: the station stays open with its port
// failing, so the next try may find the keyer; Close ends it, and the click after Close
// opens again.
TEST_F(KeyerPortGone, NoKeyerAnsweringYetKeepsThePortFailingUntilClose) {
    ASSERT_NO_FATAL_FAILURE(open_tune_and_pull());
    answer({keyer_silent});
    EXPECT_EQ(keyer_reattach_for_station(), 0);
    EXPECT_EQ(fake_window.text(Shown::log),
              pane_before + "\r\nKeyer device back: attaching it again\r\nOpen Com:3 \r\nAttach Local ZT: No Echo Response");
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Port Failing");
    EXPECT_TRUE(station.keyer_port_failing);
    EXPECT_EQ(station.keyer_online, 0u);
    EXPECT_FALSE(fake_keyer.port_open);
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");

    const int opens = fake_keyer.opens;
    open_close_command();  // the button still reads Close: it closes
    EXPECT_EQ(fake_keyer.opens, opens);
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Closed");
    EXPECT_EQ(fake_window.text(Shown::open_close_button), "Open");
    EXPECT_FALSE(station.keyer_port_failing) << "nothing is attached again once closed";

    answer({keyer_echo_test_byte, 23});
    open_close_command();
    EXPECT_EQ(fake_keyer.opens, opens + 1);
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor V23 OnLine");
}

// Close of a keyer whose port fails while it is still attached: closed for good as well.
TEST_F(KeyerPortGone, CloseWhileThePortFailsEndsTheFailing) {
    ASSERT_NO_FATAL_FAILURE(open_tune_and_pull());
    open_close_command();
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Closed");
    EXPECT_EQ(fake_window.text(Shown::open_close_button), "Open");
    EXPECT_FALSE(station.keyer_port_failing);
    EXPECT_EQ(station.keyer_online, 0u);

    answer({keyer_echo_test_byte, 23});
    const int opens = fake_keyer.opens;
    open_close_command();
    EXPECT_EQ(fake_keyer.opens, opens + 1) << "the next click opens";
}

// A hold bit the last keyer reported before Close must not refuse typing after Open.
TEST_F(StationOpenClose, HoldAndBreakInStartClearAtEachAttach) {
    ASSERT_EQ(fake_keyer_attach(23), 0);
    fake_keyer.feed({0xC3});
    ASSERT_TRUE(fake_keyer.wait_until([] { return fake_keyer.bytes_taken == 1; }));
    ASSERT_EQ(station.keyer_status_byte, 0x03);
    ASSERT_EQ(keyer_detach(), 0);
    keyer_link.break_in_pending = 1;  // as if the break-in came too late for the writer

    ASSERT_EQ(fake_keyer_attach(23), 0);
    EXPECT_EQ(station.keyer_status_byte, 0);
    EXPECT_EQ(keyer_link.last_status, 0);
    keyer_queue_char('K');
    EXPECT_TRUE(fake_keyer.wait_until([] { return written_is(concat({handshake, {0x00, 0x03}, handshake, {'K'}})); }))
        << "the queued key drains at once";
}

TEST_F(StationOpenClose, DetachWithoutAnAttachmentTouchesNothing) {
    EXPECT_EQ(keyer_detach(), keyer_not_attached);
    EXPECT_EQ(fake_keyer.closes, 0);
    EXPECT_EQ(fake_keyer.wakes, 0);
    EXPECT_EQ(keyer_link.host_close_pending, 0);
}

}  // namespace
