// The writer's request pass, its drain step and the SendRing, driven one step at a time.
#include "station_fixture.h"

#include "keyer/keyer_items.h"

#include <functional>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

class KeyerWriter : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        keyer_link.attached = 1;  // attached, loops not running: the test is the writer
    }
    void TearDown() override {
        keyer_link.attached = 0;  // no loops to end
        StationFixture::TearDown();
    }

    Bytes pass() {
        fake_keyer.clear_writes();
        keyer_request_pass();
        return fake_keyer.written();
    }
    Bytes drain(int steps) {
        fake_keyer.clear_writes();
        for (int i = 0; i < steps; ++i) keyer_drain_step();
        return fake_keyer.written();
    }
    void queue(int n, std::uint8_t first = 'A') {
        for (int i = 0; i < n; ++i) ASSERT_EQ(keyer_queue_char(static_cast<std::uint8_t>(first + i)), 0);
    }
    static int count() { return keyer_link.ring.count; }
    static int full() { return keyer_link.ring.full; }
};

struct Request {
    const char* name;
    std::function<void()> ask;
    Bytes wire;
};

// Every request alone, in the order the pass handles them. The values differ from the
// zeroed `sent` block, so each one is a change.
const std::vector<Request>& requests_in_pass_order() {
    static const std::vector<Request> table = {
        {"clear", [] { keyer_clear(); }, {0x0A, 0x18, 0x00}},  // with PTT off
        {"speed", [] { keyer_set_speed(22); }, {0x02, 22}},
        {"pot range", [] { keyer_set_pot_range(10, 30); }, {0x05, 10, 30, 0x00}},
        {"sidetone", [] { keyer_set_sidetone(0x45); }, {0x01, 0x45}},
        {"weight", [] { keyer_set_weight(50); }, {0x03, 50}},
        {"lead-in and tail", [] { keyer_set_lead_tail(3, 4); }, {0x04, 3, 4}},
        {"first extension", [] { keyer_set_first_extension(7); }, {0x10, 7}},
        {"key compensation", [] { keyer_set_key_comp(8); }, {0x11, 8}},
        {"farnsworth", [] { keyer_set_farnsworth(9); }, {0x0D, 9}},
        {"switchpoint", [] { keyer_set_switchpoint(60); }, {0x12, 60}},
        {"ratio", [] { keyer_set_ratio(55); }, {0x17, 55}},
        {"mode", [] { keyer_set_mode(0x44); }, {0x0E, 0x44}},
        {"pin config", [] { keyer_set_pin_config(0x0B); }, {0x09, 0x0B}},
        {"tune", [] { keyer_set_tune(1); }, {0x0B, 1}},
        {"pot request", [] { keyer_request_pot(); }, {0x07}},
        {"pause", [] { keyer_set_pause(0x102); }, {0x06, 1}},  // low byte 2: non-zero
        {"paddle", [] { keyer_send_paddle(2); }, {0x14, 2}},
        {"backspace on an empty ring", [] { keyer_backspace(); }, {0x08}},
        {"legacy set", [] { keyer_select_legacy_mode(); }, {0x00, 0x0A}},
        {"extended set", [] { keyer_select_extended_mode(); }, {0x00, 0x0B}},
    };
    return table;
}

TEST_F(KeyerWriter, EachRequestAloneSendsItsCommandOnce) {
    for (const Request& r : requests_in_pass_order()) {
        SCOPED_TRACE(r.name);
        fake_keyer.reset();
        keyer_link.attached = 1;
        r.ask();
        EXPECT_EQ(fake_keyer.wakes, 1);
        EXPECT_EQ(pass(), r.wire);
        EXPECT_EQ(pass(), Bytes{}) << "a request is carried out once";
    }
}

TEST_F(KeyerWriter, OnePassSendsEveryRequestInItsFixedOrder) {
    // Asked in reverse order, sent in the pass's order; the load-defaults frame comes
    // after the single fields and carries them all.
    keyer_link.host_close_pending = 1;
    keyer_load_defaults(KeyerDefaults{});
    const auto& table = requests_in_pass_order();
    for (auto r = table.rbegin(); r != table.rend(); ++r) r->ask();

    Bytes expected;
    for (const Request& r : table) {
        if (std::string(r.name) == "backspace on an empty ring") {
            // The frame goes between paddle and backspace.
            const Bytes frame = {0x0F, 0x44, 22, 0x45, 50, 3, 4, 10, 30, 7, 8, 9, 60, 55, 0x0B, 0, 0x07, 0x15};
            expected.insert(expected.end(), frame.begin(), frame.end());
            // The clear earlier in this pass left its PTT-off as the keyer's newest item:
            // the backspace puts it back behind.
            expected.insert(expected.end(), {0x08, 0x18, 0x00});
            continue;
        }
        if (std::string(r.name) == "paddle") continue;  // the clear, asked after it, let go of it
        expected.insert(expected.end(), r.wire.begin(), r.wire.end());
    }
    expected.insert(expected.end(), {0x00, 0x03});
    fake_keyer.clear_writes();
    EXPECT_TRUE(keyer_request_pass()) << "host close ends the loop";
    EXPECT_EQ(fake_keyer.written(), expected);
    EXPECT_EQ(fake_keyer.writes.size(), table.size() + 1) << "one write per command, the frame whole";
}

TEST_F(KeyerWriter, OnlyChangesAreSent) {
    keyer_set_speed(20);
    EXPECT_EQ(pass(), (Bytes{0x02, 20}));
    keyer_set_speed(20);  // the value last sent
    EXPECT_EQ(pass(), Bytes{});

    keyer_set_speed(25);
    keyer_set_speed(30);  // two requests before the writer wakes: only the later
    EXPECT_EQ(pass(), (Bytes{0x02, 30}));

    keyer_set_tune(1);
    keyer_set_tune(0);  // on and off again before the writer wakes
    EXPECT_EQ(pass(), Bytes{});
    keyer_set_pause(0x100);  // low byte 0: off, as already sent
    EXPECT_EQ(pass(), Bytes{});
}

TEST_F(KeyerWriter, EitherByteOfAPairSendsBoth) {
    keyer_set_lead_tail(3, 4);
    keyer_set_pot_range(10, 30);
    pass();
    keyer_set_lead_tail(3, 5);
    EXPECT_EQ(pass(), (Bytes{0x04, 3, 5}));
    keyer_set_pot_range(10, 31);
    EXPECT_EQ(pass(), (Bytes{0x05, 10, 31, 0x00}));
    keyer_set_pot_range(11, 31);
    EXPECT_EQ(pass(), (Bytes{0x05, 11, 31, 0x00}));
}

TEST_F(KeyerWriter, LoadDefaultsThenANewSpeedSendsTheSpeedThenTheFrameCarryingIt) {
    KeyerDefaults block{};
    block.speed_wpm = 16;
    block.min_wpm = 5;
    block.spare = 0x99;
    keyer_load_defaults(block);
    keyer_set_speed(24);
    EXPECT_EQ(pass(), (Bytes{0x02, 24, 0x0F, 0, 24, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x07, 0x15}));
    keyer_load_defaults(block);
    EXPECT_EQ(pass(), (Bytes{0x0F, 0, 16, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x07, 0x15}))
        << "loading causes no single-field command of its own";
}

TEST_F(KeyerWriter, RequestsRefuseWhileNotAttached) {
    keyer_link.attached = 0;
    const auto& table = requests_in_pass_order();
    for (const Request& r : table) r.ask();
    EXPECT_EQ(keyer_set_speed(5), keyer_not_attached);
    EXPECT_EQ(keyer_load_defaults(KeyerDefaults{1, 2, 3}), keyer_not_attached);
    EXPECT_EQ(keyer_queue_char('A'), keyer_not_attached);
    EXPECT_EQ(keyer_ring_full(), keyer_not_attached);
    EXPECT_EQ(keyer_last_status(), keyer_not_attached);
    EXPECT_EQ(fake_keyer.wakes, 0);
    EXPECT_EQ(count(), 0);
    keyer_link.attached = 1;
    EXPECT_EQ(pass(), Bytes{}) << "nothing was stored";
}

TEST_F(KeyerWriter, DrainSendsOneQueuedByteAStepInOrder) {
    queue(3);
    EXPECT_EQ(drain(1), Bytes{'A'});
    EXPECT_EQ(drain(5), (Bytes{'B', 'C'}));
    EXPECT_EQ(count(), 0);
}

TEST_F(KeyerWriter, FullFlagSetAbove42ClearedAt20) {
    queue(42);
    EXPECT_EQ(full(), 0);
    queue(1);
    EXPECT_EQ(full(), 1);
    EXPECT_EQ(keyer_ring_full(), 1);
    drain(22);  // 21 left
    EXPECT_EQ(full(), 1) << "between 21 and 42 the flag keeps its value";
    drain(1);  // 20 left
    EXPECT_EQ(full(), 0);
    queue(22);  // 42: still below the mark
    EXPECT_EQ(full(), 0);
}

TEST_F(KeyerWriter, AFullRingRefusesWithoutOverwriting) {
    queue(63, 0x40);
    EXPECT_LT(keyer_queue_char(0xEE), 0);
    Bytes expected;
    for (int i = 0; i < 63; ++i) expected.push_back(static_cast<std::uint8_t>(0x40 + i));
    EXPECT_EQ(drain(70), expected);
    EXPECT_EQ(keyer_queue_char('Z'), 0) << "room again once a byte has gone";
}

TEST_F(KeyerWriter, BackspaceTakesBackTheNewestByteOrTellsTheKeyer) {
    queue(2);
    keyer_backspace();
    EXPECT_EQ(pass(), Bytes{});
    EXPECT_EQ(drain(3), Bytes{'A'});
    keyer_backspace();
    EXPECT_EQ(pass(), Bytes{0x08});
}

TEST_F(KeyerWriter, TakeBackAtSlotZeroWrapsTo63) {
    queue(64 - 1, 0x40);
    drain(63);  // both indexes now at 63
    queue(1, 'X');  // fills slot 63, next write slot is 0
    ASSERT_EQ(keyer_link.ring.write_index, 0);
    keyer_backspace();
    pass();
    EXPECT_EQ(keyer_link.ring.write_index, 63);
    EXPECT_EQ(count(), 0);
    queue(1, 'Y');
    EXPECT_EQ(drain(2), Bytes{'Y'});
}

TEST_F(KeyerWriter, BreakInDiscardsQuietlyAndClearDiscardsWithACommand) {
    queue(43);
    keyer_link.break_in_pending = 1;
    EXPECT_EQ(pass(), Bytes{});
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(full(), 0);
    EXPECT_EQ(drain(2), Bytes{});

    queue(43);
    keyer_clear();
    EXPECT_EQ(pass(), (Bytes{0x0A, 0x18, 0x00}));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(full(), 0);
    EXPECT_EQ(drain(2), Bytes{});
}

TEST_F(KeyerWriter, HoldKeepsQueuedBytesWhileRequestsStillGo) {
    queue(2);
    keyer_link.last_status = 0x01;
    EXPECT_FALSE(keyer_drain_ready());
    EXPECT_EQ(drain(3), Bytes{});
    keyer_set_speed(18);
    keyer_set_tune(1);
    EXPECT_EQ(pass(), (Bytes{0x02, 18, 0x0B, 1}));
    keyer_link.host_close_pending = 1;
    EXPECT_EQ(pass(), (Bytes{0x00, 0x03}));
    EXPECT_EQ(count(), 2);
    keyer_link.last_status = 0x00;
    EXPECT_TRUE(keyer_drain_ready());
    EXPECT_EQ(drain(3), (Bytes{'A', 'B'}));
}

TEST_F(KeyerWriter, CloseAskedWhileAPassRunsStillSendsTheLegacySetBeforeHostClose) {
    // Open's legacy set is on the line when Close asks for it again and detach raises
    // host close, both behind the pass's own legacy step.
    keyer_select_legacy_mode();
    fake_keyer.after_write = [](const Bytes& written) {
        if (written != Bytes{0x00, 0x0A} || keyer_link.host_close_pending != 0) return;
        keyer_select_legacy_mode();
        keyer_link.host_close_pending = 1;
    };
    EXPECT_TRUE(keyer_request_pass());
    EXPECT_EQ(fake_keyer.written(), (Bytes{0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03}));
}

TEST_F(KeyerWriter, AFailedWriteIsNotRepeated) {
    fake_keyer.writes_fail = true;
    keyer_set_speed(20);
    queue(1);
    pass();
    drain(1);
    fake_keyer.writes_fail = false;
    EXPECT_EQ(pass(), Bytes{});
    EXPECT_EQ(drain(1), Bytes{});
}

// A load-defaults frame is the one settings command that is owed: what it carries may be
// a link's (muted pins, a ControlPoint's block). Every pass writes it again, from the `sent`
// block as it is then, until one write reaches the keyer; then it is not repeated.
TEST_F(KeyerWriter, ALoadDefaultsFrameWhoseWriteFailedIsWrittenAgainUntilOneReachesTheKeyer) {
    KeyerDefaults block{};
    block.pin_config = 0x02;
    keyer_load_defaults(block);
    fake_keyer.writes_fail = true;
    pass();
    pass();
    fake_keyer.writes_fail = false;
    keyer_set_speed(30);  // a later change rides in the frame written again
    Bytes frame = {0x0F};
    KeyerDefaults carried = block;
    carried.speed_wpm = 30;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&carried);
    frame.insert(frame.end(), bytes, bytes + sizeof carried);
    frame.insert(frame.end(), {0x07, 0x15});
    Bytes expected = {0x02, 30};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(pass(), expected);
    EXPECT_EQ(pass(), Bytes{});
}

}  // namespace

namespace {

// Every byte that can start what the queue holds, with the length of its item.
int item_length_of(int first) {
    if (first >= 0x20 || first == 0x1B || first == 0x1E) return 1;
    if (first == 0x18 || first == 0x19 || first == 0x1A || first == 0x1C || first == 0x1D) return 2;
    return 0;
}

}  // namespace

TEST_F(KeyerWriter, OnlyWholeItemsEnterTheQueue) {
    for (int first = 0; first < 256; ++first) {
        const int length = item_length_of(first);
        for (int n = 1; n <= 2; ++n) {
            send_ring_empty();
            const std::uint8_t item[2] = {static_cast<std::uint8_t>(first), 0x05};
            const int result = keyer_queue_item(item, n);
            EXPECT_EQ(result == 0, n == length) << "first byte " << first << ", " << n << " bytes";
            EXPECT_EQ(count(), result == 0 ? n : 0);
        }
        EXPECT_EQ(keyer_queue_char(static_cast<std::uint8_t>(first)) == 0, length == 1) << first;
    }
}

TEST_F(KeyerWriter, ATwoByteItemNeedsTwoFreeSlots) {
    queue(62);
    const std::uint8_t speed[2] = {0x1C, 25};
    EXPECT_EQ(keyer_queue_item(speed, 2), keyer_queue_full);
    EXPECT_EQ(count(), 62);
    EXPECT_EQ(keyer_queue_char('Z'), 0);
}

TEST_F(KeyerWriter, EachDrainStepSendsOneWholeItem) {
    const std::uint8_t ptt_on[2] = {0x18, 0x01}, merge[1] = {0x1B};
    ASSERT_EQ(keyer_queue_item(ptt_on, 2), 0);
    ASSERT_EQ(keyer_queue_item(merge, 1), 0);
    queue(1);
    fake_keyer.clear_writes();
    keyer_drain_step();
    keyer_drain_step();
    keyer_drain_step();
    EXPECT_EQ(fake_keyer.writes, (std::vector<Bytes>{{0x18, 0x01}, {0x1B}, {'A'}}));
}

// Backspace takes back the newest whole item: never a command's argument alone, which
// would make the next key the argument ('A' after 18 would switch PTT on).
TEST_F(KeyerWriter, TakeBackRemovesAWholeItemOfEveryLength) {
    struct Case {
        Bytes item;
    };
    const Case cases[] = {{{'Q'}}, {{0x1B}}, {{0x1E}}, {{0x18, 0x01}}, {{0x19, 0x07}}, {{0x1A, 0x18}},
                          {{0x1C, 0x1C}}, {{0x1D, 0x63}}};
    for (const Case& c : cases) {
        for (int wrap = 0; wrap < 2; ++wrap) {
            send_ring_empty();
            if (wrap) {  // the item straddles slot 63 and slot 0
                queue(62);
                drain(62);
            }
            queue(1, 'K');
            ASSERT_EQ(keyer_queue_item(c.item.data(), static_cast<int>(c.item.size())), 0);
            keyer_backspace();
            EXPECT_EQ(pass(), Bytes{}) << "a take-back writes nothing";
            EXPECT_EQ(count(), 1);
            EXPECT_EQ(drain(3), Bytes{'K'}) << "item " << int(c.item[0]) << (wrap ? " across the wrap" : "");
        }
    }
}

TEST_F(KeyerWriter, ReleaseComesFirstAndWritesEverySwitchEvenWhenBelievedOff) {
    queue(5);
    keyer_set_speed(30);
    keyer_clear();
    keyer_release();
    EXPECT_FALSE(keyer_release_written());  // what Exit waits for
    EXPECT_EQ(pass(), (Bytes{0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00,  // the release
                             0x0A, 0x18, 0x00, 0x02, 30}));
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(keyer_release_written());

    // Tune, pause and paddle were on: the release turns them off and nothing turns them
    // on again afterwards.
    keyer_set_tune(1);
    keyer_set_pause(1);
    keyer_send_paddle(2);
    pass();
    keyer_release();
    EXPECT_EQ(pass(), (Bytes{0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00}));
    EXPECT_EQ(pass(), Bytes{});
}

// Paddle contacts are events: several changes before one pass (packets read together)
// each reach the keyer, in order; a value the keyer already has is not sent again.
TEST_F(KeyerWriter, EveryPaddleChangeReachesTheKeyerInOrder) {
    for (std::uint8_t contacts : {2, 0, 2, 2, 1, 0}) keyer_send_paddle(contacts);
    EXPECT_EQ(pass(), (Bytes{0x14, 2, 0x14, 0, 0x14, 2, 0x14, 1, 0x14, 0}));
    EXPECT_EQ(pass(), Bytes{});

    // A release forgets what waits: nothing of it follows the release's paddle state 0.
    keyer_send_paddle(2);
    keyer_send_paddle(0);
    keyer_release();
    EXPECT_EQ(pass(), (Bytes{0x0B, 0x00, 0x06, 0x00, 0x14, 0x00, 0x0A, 0x18, 0x00}));

    // More changes than the queue holds while the writer stalls: the oldest go out in
    // order, and the keyer still ends with the newest contacts.
    Bytes expected;
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < paddle_queue_size + 5; ++i) {
        const std::uint8_t contacts = static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 0);
        keyer_send_paddle(contacts);
        if (i < paddle_queue_size - 1 && contacts != last) expected.insert(expected.end(), {0x14, contacts});
        if (i < paddle_queue_size - 1) last = contacts;
    }
    const std::uint8_t newest = (paddle_queue_size + 4) % 2 == 0 ? 2 : 0;
    if (newest != last) expected.insert(expected.end(), {0x14, newest});
    EXPECT_EQ(pass(), expected);
    EXPECT_EQ(keyer_link.paddle_sent, newest);
}

TEST_F(KeyerWriter, ThePeersBacklogFeedsTheRingInOrderAsItDrains) {
    // 4096 bytes wait behind a full ring: characters and two-byte items mixed.
    Bytes sent_in;
    int queued = 0;
    for (int i = 0; queued < 63 + 4096; ++i) {
        const bool command = i % 5 == 4;
        const std::uint8_t item[2] = {static_cast<std::uint8_t>(command ? 0x1C : 'A' + i % 26),
                                      static_cast<std::uint8_t>(i % 99)};
        const int n = command ? 2 : 1;
        if (queued + n > 63 + 4096) break;
        ASSERT_EQ(keyer_queue_waiting(item, n), 0) << "at " << queued;
        sent_in.insert(sent_in.end(), item, item + n);
        queued += n;
    }
    const std::uint8_t more[1] = {'Z'};
    EXPECT_EQ(keyer_queue_waiting(more, 1), keyer_backlog_full);
    EXPECT_EQ(keyer_queue_char('Z'), keyer_queue_full) << "the operator's own key does not jump the queue";
    EXPECT_EQ(drain(5000), sent_in);
    EXPECT_EQ(count(), 0);

    // Backspace takes back the newest item, which waits in the backlog.
    const std::uint8_t ptt[2] = {0x18, 0x01};
    for (int i = 0; i < 70; ++i) ASSERT_EQ(keyer_queue_waiting(more, 1), 0);
    ASSERT_EQ(keyer_queue_waiting(ptt, 2), 0);
    keyer_backspace();
    pass();
    EXPECT_EQ(drain(200), Bytes(70, 'Z'));

    // Clear empties the backlog too.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(keyer_queue_waiting(more, 1), 0);
    keyer_clear();
    pass();
    EXPECT_EQ(drain(10), Bytes{});
}

namespace {

// Tune, pause and the paddle state key or hold the transmitter: an off whose write failed
// (the port was gone) is sent again by the next pass with the port working, the release's
// among them. Settings commands are not repeated.
TEST_F(KeyerWriter, AKeyingSwitchWhoseWriteFailedIsSentAgain) {
    keyer_set_tune(1);
    keyer_send_paddle(2);
    EXPECT_EQ(pass(), (Bytes{0x0B, 0x01, 0x14, 0x02}));

    fake_keyer.writes_fail = true;
    keyer_set_tune(0);
    keyer_set_speed(20);
    pass();
    fake_keyer.writes_fail = false;
    keyer_clear();
    EXPECT_EQ(pass(), (Bytes{0x0A, 0x18, 0x00, 0x0B, 0x00, 0x14, 0x00}))
        << "tune off again, the clear lets go of the contact; the speed is not repeated";

    fake_keyer.writes_fail = true;
    keyer_release();
    pass();
    fake_keyer.writes_fail = false;
    keyer_set_speed(22);
    EXPECT_EQ(pass(), (Bytes{0x02, 22, 0x0B, 0x00, 0x06, 0x00, 0x14, 0x00})) << "the release's switches again";
    EXPECT_EQ(pass(), Bytes{});
}

}  // namespace

namespace {

// The keyer's own backspace (nothing queued here) would take back a clear's or a
// release's PTT-off held behind its operator's paddles: it goes back in right behind.
// Once a queued item has drained after it, the backspace is plain again.
TEST_F(KeyerWriter, ABackspaceNeverUndoesALetGo) {
    keyer_clear();
    pass();
    keyer_backspace();
    EXPECT_EQ(pass(), (Bytes{0x08, 0x18, 0x00}));
    keyer_release();
    pass();
    keyer_backspace();
    EXPECT_EQ(pass(), (Bytes{0x08, 0x18, 0x00}));
    queue(1);
    drain(1);
    keyer_backspace();
    EXPECT_EQ(pass(), Bytes{0x08});
}

// A break-in makes the keyer throw its queue away, a clear's or a release's PTT-off that
// it held (behind a pause or the paddles) among it. When that PTT-off was the newest item
// the writer puts it back, once for each break-in that begins; a break-in that goes on,
// or one after a queued item drained, writes nothing.
TEST_F(KeyerWriter, APttOffThatABreakInThrewAwayIsPutBack) {
    const struct {
        const char* what;
        int (*let_go)();
        bool drained_since;
        std::vector<std::uint8_t> statuses;  // what the reader reads, in order
        Bytes expected;
    } cases[] = {
        {"clear, break-in begins", keyer_clear, false, {0xC2}, {0x18, 0x00}},
        {"release, break-in begins", keyer_release, false, {0xC2}, {0x18, 0x00}},
        {"clear, break-in goes on", keyer_clear, false, {0xC2, 0xC3, 0xC2}, {0x18, 0x00}},
        {"clear, two break-ins", keyer_clear, false, {0xC2, 0xC0, 0xC2}, {0x18, 0x00, 0x18, 0x00}},
        {"clear, no break-in", keyer_clear, false, {0xC1, 0xC0}, {}},
        {"clear, an item drained since", keyer_clear, true, {0xC2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        keyer_link.extended = 1;
        c.let_go();
        pass();
        if (c.drained_since) {
            queue(1);
            drain(1);
        }
        Bytes written;
        for (const std::uint8_t status : c.statuses) {
            keyer_take_byte(status);
            const Bytes step = pass();
            written.insert(written.end(), step.begin(), step.end());
        }
        EXPECT_EQ(written, c.expected);
    }
}

// A message's PTT-off that went to the keyer with more behind it may not have acted when a
// break-in throws the keyer's queue away: it is put back too. The one put back is then the
// keyer's newest item, and a backspace leaves it in (08 18 00), here as after a [P] whose
// PTT-off never went out.
TEST_F(KeyerWriter, APttOffPutBackAtABreakInIsKeptByTheNextBackspace) {
    const Bytes off = {0x18, 0x00};
    const struct {
        const char* what;
        Bytes items;  // queued and drained, in order
    } cases[] = {
        {"[P]CQ[N]EE", {0x18, 0x01, 'C', 'Q', 0x18, 0x00, 'E', 'E'}},
        {"[P]CQ, its PTT-off not yet out", {0x18, 0x01, 'C', 'Q'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        keyer_link.extended = 1;
        for (std::size_t i = 0; i < c.items.size();) {
            const int n = keyer_item_length(c.items[i]);
            ASSERT_EQ(keyer_queue_item(&c.items[i], n), 0);
            i += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(drain(static_cast<int>(c.items.size())), c.items);
        keyer_take_byte(0xC2);
        EXPECT_EQ(pass(), off) << "the PTT-off the break-in threw away";
        keyer_backspace();
        EXPECT_EQ(pass(), (Bytes{0x08, 0x18, 0x00}));
        keyer_take_byte(0xC0);
        keyer_take_byte(0xC2);
        EXPECT_EQ(pass(), off) << "a second break-in throws the put-back PTT-off away too";
    }
}

// A PTT-off that the keyer holds (behind its operator's paddles, or its pause) waits there
// with whatever goes out after it: the next break-in throws it away with them, and it is
// put back. One written while the keyer holds nothing acts at once.
TEST_F(KeyerWriter, APttOffTheKeyerHoldsIsPutBackEvenWithItemsBehindIt) {
    const struct {
        const char* what;
        bool paused, break_in;
        Bytes expected;  // at the later break-in
    } cases[] = {
        {"put back at a break-in", false, true, {0x18, 0x00}},
        {"a clear while paused", true, false, {0x18, 0x00}},
        {"a clear, nothing held", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        keyer_link.extended = 1;
        if (c.paused) keyer_set_pause(1), pass();
        if (c.break_in) keyer_take_byte(0xC2);
        keyer_clear();
        pass();
        keyer_take_byte(0xC0);
        queue(1);
        drain(1);
        keyer_take_byte(0xC2);
        EXPECT_EQ(pass(), c.expected);
    }
}

// The PTT-off put back at a break-in that reached no keyer (the port was gone) is owed:
// every pass writes it again until one write works.
TEST_F(KeyerWriter, APttOffPutBackAtABreakInThatReachedNoKeyerIsOwed) {
    keyer_link.extended = 1;
    keyer_clear();
    pass();
    fake_keyer.writes_fail = true;
    keyer_take_byte(0xC2);
    EXPECT_EQ(pass(), (Bytes{0x18, 0x00}));
    fake_keyer.writes_fail = false;
    EXPECT_EQ(pass(), (Bytes{0x18, 0x00}));
    EXPECT_EQ(pass(), Bytes{});
}

// Backspaces that the keyer carries out take back, one by one, the items that went out
// after a PTT-off: once they are all gone the PTT-off is the keyer's newest item, and the
// next backspace puts it back in right behind its 08.
TEST_F(KeyerWriter, BackspacesDownToAPttOffInTheKeyersQueueLeaveIt) {
    const Bytes off = {0x18, 0x00};
    ASSERT_EQ(keyer_queue_item(off.data(), 2), 0);
    queue(2, 'W');
    EXPECT_EQ(drain(3), (Bytes{0x18, 0x00, 'W', 'X'}));
    const Bytes expected[] = {{0x08}, {0x08}, {0x08, 0x18, 0x00}, {0x08, 0x18, 0x00}};
    for (const Bytes& wire : expected) {
        keyer_backspace();
        EXPECT_EQ(pass(), wire);
    }
}

// A message's [N] is a let-go like a clear's: no backspace undoes it, whether it still
// waits here (the take-back leaves it) or has gone to the keyer (the keyer's 08 is
// followed by the PTT-off again). The same from the peer's backlog.
TEST_F(KeyerWriter, NoBackspaceTakesBackAQueuedPttOff) {
    const Bytes on = {0x18, 0x01}, off = {0x18, 0x00};
    ASSERT_EQ(keyer_queue_item(on.data(), 2), 0);
    queue(1, 'C');
    ASSERT_EQ(keyer_queue_item(off.data(), 2), 0);
    keyer_backspace();
    EXPECT_EQ(pass(), Bytes{});
    EXPECT_EQ(drain(4), (Bytes{0x18, 0x01, 'C', 0x18, 0x00})) << "the PTT-off stays queued";
    keyer_backspace();
    EXPECT_EQ(pass(), (Bytes{0x08, 0x18, 0x00})) << "the keyer's newest item was the PTT-off";

    // Behind a full ring, in the peer's backlog.
    queue(62, 0x40);
    ASSERT_EQ(keyer_queue_waiting(off.data(), 2), 0);
    keyer_backspace();
    pass();
    EXPECT_EQ(keyer_link.backlog.count, 2u);
}

// A PTT that a queued PTT-on switched on is keyed, silent as the keyer is, until a
// PTT-off reaches the keyer: a message's [N], a clear, a release. A break-in throws the
// keyer's queue (and this one) away, the PTT-off with it: it is written again.
TEST_F(KeyerWriter, APttSwitchedOnByAQueuedCommandCountsAsKeyedUntilItsPttOff) {
    const Bytes on = {0x18, 0x01}, off = {0x18, 0x00};
    const struct {
        const char* what;
        std::function<void()> let_go;
        Bytes wire;
    } cases[] = {
        {"its own PTT-off", [&] { ASSERT_EQ(keyer_queue_item(off.data(), 2), 0); drain(1); }, {}},
        {"clear", [&] { keyer_clear(); pass(); }, {}},
        {"release", [&] { keyer_release(); pass(); }, {}},
        {"a break-in", [&] { keyer_link.extended = 1; keyer_take_byte(0xC2); }, {0x18, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(keyer_queue_item(on.data(), 2), 0);
        queue(1, 'C');
        EXPECT_EQ(drain(2), (Bytes{0x18, 0x01, 'C'}));
        EXPECT_TRUE(keyer_keying()) << "PTT on, nothing queued, the keyer silent";
        c.let_go();
        EXPECT_EQ(pass(), c.wire);
        EXPECT_FALSE(keyer_keying());
    }
}

}  // namespace
