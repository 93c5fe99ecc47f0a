// The message player: starting, flow control, the stoppers and the one-player rule.
// The fake thread seam runs nothing, so each test steps its players itself.
#include "station/console.h"
#include "station/station_state.h"
#include "console_fixture.h"
#include "keyer/keyer.h"
#include "keyer/keyer_link.h"

#include <atomic>
#include <thread>

namespace {

class MessageSender : public ConsoleFixture {
protected:
    // With a ControlPoint link whose peer is never busy the path is free while the local
    // queue is; every byte then goes to the peer and into the local queue.
    void SetUp() override {
        ConsoleFixture::SetUp();
        connect_as(net_role_control_point);
    }

    // What reached the keyer's line so far, in words, and the queued bytes among them.
    Requests line;
    std::vector<std::uint8_t> queued;

    // The writer's turn: what the queue holds goes out.
    void drain() {
        for (const std::string& word : keyer_words()) line.push_back(word);
        queued = queued_bytes(line);
    }
    std::vector<std::uint8_t> take_queued() {
        drain();
        std::vector<std::uint8_t> out;
        out.swap(queued);
        line.clear();
        return out;
    }

    // Start message n and return its player (the one the thread would run).
    Player start(int n) {
        const std::size_t before = fake_sender_threads.started.size();
        message_start(n);
        EXPECT_EQ(fake_sender_threads.started.size(), before + 1) << "message " << n << " did not start";
        return message_player(fake_sender_threads.started.back());
    }

    // Step the player until it ends, the writer turning after each step; returns the
    // number of steps taken.
    int play_out(Player& player) {
        int steps = 0;
        while (message_sender_step(player) != PlayerStep::ended && steps < 100000) {
            ++steps;
            drain();
        }
        return steps;
    }

    std::vector<std::uint8_t> play(int n, const char* text) {
        store_message(n, text);
        Player player = start(n);
        play_out(player);
        EXPECT_EQ(message_state.playing, 0);
        return take_queued();
    }
};

TEST_F(MessageSender, PlaysBytesToThePeerTheKeyerAndThePane) {
    store_message(3, "c[p]");
    Player player = start(3);
    play_out(player);
    // A buffered command and its argument reach the keyer's queue as one item.
    EXPECT_EQ(line, (Requests{"queue 67", "queue 24 1"}));
    EXPECT_EQ(sent(), (Packets{{PEER_KEY_CHAR, 67}, {PEER_KEY_CHAR, 24}, {PEER_KEY_CHAR, 1}}));
    EXPECT_EQ(pane(), "C\x18\x01");
}

TEST_F(MessageSender, ByteExactMessages) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"CQ [S25]TEST[X]", {0x43, 0x51, 0x20, 0x1C, 0x19, 0x54, 0x45, 0x53, 0x54, 0x1E}, 0},
        {"[p]", {0x18, 0x01}, 0},
        {"[n]x", {0x18, 0x00, 'X'}, 0},
        {"[W2A]", {0x1A, 0x15}, 0},
        {"[S123]", {0x1C, 0x0C, ']'}, 1},
        {"[Z]CQ", {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        message_state.decoder.state = 0;
        fake_window.reset();
        take_queued();
        EXPECT_EQ(play(1, c.text), c.bytes);
        const std::vector<ShownBox> boxes = fake_window.shown_boxes();
        ASSERT_EQ(boxes.size(), c.boxes);
        for (const ShownBox& box : boxes) {
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.owner, BoxOwner::none);
        }
    }
}

TEST_F(MessageSender, AZeroByteAppendsNothingToThePane) {
    play(1, "[N]");
    EXPECT_EQ(pane(), "\x18");
}

// A token left open by a message, at its end or at a stop, dies with it: the next
// message starts in plain text, and nothing of the open token reaches the keyer.
TEST_F(MessageSender, AMessageStartsInPlainTextWhateverTheLastLeftOpen) {
    EXPECT_EQ(play(1, "AB[S2"), (std::vector<std::uint8_t>{'A', 'B'}));
    EXPECT_EQ(play(2, "5]C"), (std::vector<std::uint8_t>{'5', ']', 'C'}));

    store_message(3, "[K");
    Player stopped = start(3);
    for (int i = 0; i < 2; ++i) message_sender_step(stopped);
    console_clear();
    take_queued();
    EXPECT_EQ(play(4, "5NN"), (std::vector<std::uint8_t>{'5', 'N', 'N'})) << "not 19 40, a minute key-down";
}

TEST_F(MessageSender, RawControlBytesInATextAreDropped) {
    EXPECT_EQ(play(1, "A\x0B\x01\x18" "B[P]"), (std::vector<std::uint8_t>{'A', 'B', 0x18, 0x01}));
    EXPECT_EQ(pane(), "AB\x18\x01");
}

TEST_F(MessageSender, AnEmptyMessageStartsAndEndsAtOnce) {
    store_message(4, "");
    Player player = start(4);
    EXPECT_NE(message_state.playing, 0);
    EXPECT_EQ(message_sender_step(player), PlayerStep::ended);
    EXPECT_EQ(message_state.playing, 0);
    EXPECT_EQ(take_queued(), std::vector<std::uint8_t>{});
    EXPECT_EQ(sent(), Packets{});
}

TEST_F(MessageSender, WaitsWhileThePathIsBusyAndLosesNothing) {
    std::string text(255, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    store_message(6, text.c_str());
    Player player = start(6);
    int waits = 0;
    for (int step = 0;; ++step) {
        station.peer_busy = (step % 3 == 0) ? 1 : 0;  // busy one pass in three
        const PlayerStep result = message_sender_step(player);
        if (result == PlayerStep::ended) break;
        if (result == PlayerStep::waited) ++waits;
        drain();
        ASSERT_LT(step, 2000);
    }
    const std::vector<std::uint8_t> bytes = take_queued();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_EQ(sent().size(), text.size());
    EXPECT_GT(waits, 80);
    EXPECT_EQ(fake_window.sleeps, std::vector<unsigned>(static_cast<std::size_t>(waits), 1));
}

TEST_F(MessageSender, WithNoKeyerAndNoPeerNothingPlaysUntilStopped) {
    station.peer_connected = 0;
    keyer_detach();
    store_message(2, "CQ");
    Player player = start(2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(message_sender_step(player), PlayerStep::waited);
    EXPECT_EQ(pane(), "");
    console_clear();
    EXPECT_EQ(message_sender_step(player), PlayerStep::ended);
}

TEST_F(MessageSender, EveryStopperEndsThePlayer) {
    struct Stopper {
        const char* who;
        void (*stop)();
    };
    const Stopper stoppers[] = {
        {"clear", [] { console_clear(); }},
        {"a typed key", [] {
             station.peer_connected = 0;
             console_char('k');
             station.peer_connected = 1;
         }},
        {"a break-in or the setup dialog", [] { message_state.playing = 0; }},
    };
    for (const Stopper& s : stoppers) {
        SCOPED_TRACE(s.who);
        store_message(1, "ABCDEF");
        Player player = start(1);
        EXPECT_EQ(message_sender_step(player), PlayerStep::played);
        s.stop();
        take_queued();
        EXPECT_EQ(message_sender_step(player), PlayerStep::ended);
        EXPECT_EQ(take_queued(), std::vector<std::uint8_t>{});
    }
}

// Linked, the message goes into the local keyer's queue too: the player waits while that
// queue is full, as it waits for the peer's hold.
TEST_F(MessageSender, ALinkedPlayerWaitsWhileTheLocalQueueIsFull) {
    store_message(1, "AB");
    Player player = start(1);
    for (unsigned i = 0; i <= send_ring_full_above; ++i) keyer_queue_char('E');
    EXPECT_EQ(message_sender_step(player), PlayerStep::waited);
    EXPECT_EQ(sent(), Packets{});
    take_queued();  // the queue drains
    EXPECT_EQ(message_sender_step(player), PlayerStep::played);
    EXPECT_EQ(take_queued(), std::vector<std::uint8_t>{'A'});
    EXPECT_EQ(sent(), (Packets{{PEER_KEY_CHAR, 'A'}}));
}

// An item the local queue refuses goes nowhere, not even to the peer, and is offered
// again: no byte of the message is lost, its PTT-off least of all.
TEST_F(MessageSender, AnItemTheQueueRefusesWaitsInThePlayer) {
    store_message(1, "[P]A[N]");
    Player player = start(1);
    EXPECT_EQ(message_sender_step(player), PlayerStep::played);  // the bracket gives nothing yet
    // Typed keys fill the queue between the player's look at the path and its item (the
    // window thread types while the player's thread plays): the queue has no room for it.
    for (int i = 0; i < 62; ++i) keyer_queue_char('E');
    keyer_link.ring.full = 0;
    EXPECT_EQ(message_sender_step(player), PlayerStep::waited);
    EXPECT_EQ(message_sender_step(player), PlayerStep::waited);
    EXPECT_EQ(sent(), Packets{});
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(take_queued(), std::vector<std::uint8_t>(62, 'E'));
    play_out(player);
    EXPECT_EQ(take_queued(), (std::vector<std::uint8_t>{0x18, 1, 'A', 0x18, 0}));
    EXPECT_EQ(sent(), (Packets{{PEER_KEY_CHAR, 0x18}, {PEER_KEY_CHAR, 1}, {PEER_KEY_CHAR, 'A'}, {PEER_KEY_CHAR, 0x18},
                               {PEER_KEY_CHAR, 0}}));
    EXPECT_EQ(pane(), "\x18\x01" "A\x18");
    EXPECT_EQ(message_state.playing, 0);
}

TEST_F(MessageSender, OnlyOneMessagePlaysAtATime) {
    store_message(1, "AAAA");
    store_message(2, "BBBB");
    start(1);
    message_start(2);
    message_start(1);
    EXPECT_EQ(fake_sender_threads.started.size(), 1u);
    EXPECT_EQ(message_state.playing & 7, 1);
}

TEST_F(MessageSender, AStoppedPlayerEndsEvenWhenAnotherMessageStarted) {
    store_message(1, "AAAA");
    store_message(2, "BBBB");
    Player first = start(1);
    EXPECT_EQ(message_sender_step(first), PlayerStep::played);
    console_clear();
    Player second = start(2);
    take_queued();

    EXPECT_EQ(message_sender_step(first), PlayerStep::ended);
    play_out(second);
    const std::vector<std::uint8_t> bytes = take_queued();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BBBB");
}

TEST_F(MessageSender, AStaleEndNeverClearsTheNextMessage) {
    // The first player reaches the end of its text only after a stop and a new start.
    store_message(1, "");
    store_message(2, "BB");
    Player first = start(1);
    message_state.playing = 0;
    start(2);
    EXPECT_EQ(message_sender_step(first), PlayerStep::ended);
    EXPECT_NE(message_state.playing, 0);
}

TEST_F(MessageSender, AStartWithoutAThreadLeavesNothingPlaying) {
    fake_sender_threads.refuse = true;
    message_start(1);
    EXPECT_EQ(message_state.playing, 0);
    fake_sender_threads.refuse = false;
    message_start(1);
    EXPECT_EQ(fake_sender_threads.started.size(), 1u);
}

TEST_F(MessageSender, NumbersOutsideOneToSixStartNothing) {
    for (int n : {0, 7, -1}) message_start(n);
    EXPECT_EQ(fake_sender_threads.started.size(), 0u);
    EXPECT_EQ(message_state.playing, 0);
}

TEST_F(MessageSender, NeverReadsBeyondTheMessageField) {
    // A file from elsewhere may fill a field without its terminating zero; message 6 is
    // the last field of the record, so reading on would leave the record.
    std::memset(settings.messages[5], 'E', settings_text_size);
    Player player = start(6);
    play_out(player);
    EXPECT_EQ(take_queued().size(), settings_text_size);
    EXPECT_EQ(message_state.playing, 0);
}

TEST_F(MessageSender, TheThreadBodyPlaysToTheEnd) {
    store_message(5, "TEST");
    start(5);
    std::thread body(message_sender, fake_sender_threads.started.back());
    body.join();
    const std::vector<std::uint8_t> bytes = take_queued();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "TEST");
    EXPECT_EQ(message_state.playing, 0);
}

TEST_F(MessageSender, RacingStartsFromTwoThreadsStartOnePlayer) {
    for (int round = 0; round < 200; ++round) {
        message_state.playing = 0;
        fake_sender_threads.reset();
        std::atomic<int> ready{0};
        auto racer = [&ready](int n) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            message_start(n);
        };
        std::thread pushbutton(racer, 2);
        std::thread click(racer, 5);
        pushbutton.join();
        click.join();
        ASSERT_EQ(fake_sender_threads.started.size(), 1u) << "round " << round;
        ASSERT_EQ(message_state.playing, fake_sender_threads.started[0]);
    }
}

}  // namespace
