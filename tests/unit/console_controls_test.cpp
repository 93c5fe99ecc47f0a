// The WPM edit, the speed arrows, Tune, Pause and Clear: texts, what reaches the keyer's
// line, packets and the focus rule. Factory limits: min 5, max 25; the speed starts at 16.
#include "console_fixture.h"

#include "station/console.h"

namespace {

class ConsoleControls : public ConsoleFixture {
protected:
    std::uint8_t speed() { return settings.keyer_defaults.speed_wpm; }

    void enter_wpm(const char* text) {
        fake_window.texts[Shown::speed] = text;
        console_wpm_enter();
    }
};

TEST_F(ConsoleControls, ReadUnsignedTakesDigitsOnly) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Leading blanks are skipped, but any other stray character makes the whole text 0: "12a"
    // gives 0, not 12. The twenty-digit row tells rejection from wrapping: cut to 32 bits it would
    // give 1661992959, while 4294967296 would wrap to 0 anyway.
    const Case cases[] = {{"", 0},      {"0", 0},   {"35", 35},          {"  7", 7},
                          {"12a", 0},   {"-3", 0},  {"4294967295", 4294967295u},
                          {"4294967296", 0}, {"99999999999999999999", 0}};
    for (const Case& c : cases) EXPECT_EQ(read_unsigned(c.text), c.value) << c.text;
}

TEST_F(ConsoleControls, WpmEnterAppliesSpeedsWithinTheLimits) {
    settings.keyer_defaults.min_wpm = 10;
    settings.keyer_defaults.wpm_range = 25;  // max 35
    struct Case {
        const char* typed;
        std::uint8_t speed;
        const char* shown;
        Requests requests;
    };
    const Case cases[] = {
        {"10", 10, "10", {"speed 10"}},
        {"35", 35, "35", {"speed 35"}},
        {"020", 20, "020", {"speed 20"}},  // the edit keeps the text as typed
        {"36", 20, "20", {}},
        {"9", 20, "20", {}},
        {"", 20, "20", {}},                // empty reads as 0
        {"4294967295", 20, "20", {}},      // -1 taken as a signed number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        enter_wpm(c.typed);
        EXPECT_EQ(speed(), c.speed);
        EXPECT_EQ(fake_window.text(Shown::speed), c.shown);
        EXPECT_EQ(keyer_words(), c.requests);
    }
    EXPECT_EQ(fake_window.focus_requests, 7);
}

TEST_F(ConsoleControls, ConnectedWpmEnterAlsoTellsThePeer) {
    connect_as(net_role_converse);
    enter_wpm("22");
    EXPECT_EQ(sent(), (Packets{{PEER_SPEED, 22}}));
    EXPECT_EQ(keyer_words(), Requests{"speed 22"});
}

TEST_F(ConsoleControls, ArrowsStepWithinTheLimitsAndSendEveryTime) {
    // Every click asks the keyer again (each request wakes the writer), though a speed it
    // already has puts nothing new on the line.
    settings.keyer_defaults.speed_wpm = 24;
    console_speed_arrow(0);
    EXPECT_EQ(keyer_words(), Requests{"speed 25"});
    const int wakes = fake_keyer.wakes;
    console_speed_arrow(0);  // at max: unchanged, still sent
    EXPECT_EQ(fake_keyer.wakes, wakes + 1);
    EXPECT_EQ(speed(), 25);
    EXPECT_EQ(fake_window.text(Shown::speed), "25");
    EXPECT_EQ(keyer_words(), Requests{});

    settings.keyer_defaults.speed_wpm = 6;
    console_speed_arrow(1);
    console_speed_arrow(1);
    EXPECT_EQ(keyer_words(), Requests{"speed 5"});
    console_speed_arrow(8);  // end of scroll: no change, sent all the same
    EXPECT_EQ(fake_keyer.wakes, wakes + 4);
    EXPECT_EQ(speed(), 5);
    EXPECT_EQ(fake_window.focus_requests, 5);
}

TEST_F(ConsoleControls, ConnectedArrowClickSendsTheSpeedTwice) {
    connect_as(net_role_control_point);
    console_speed_arrow(0);
    console_speed_arrow(8);
    EXPECT_EQ(sent(), (Packets{{PEER_SPEED, 17}, {PEER_SPEED, 17}}));
    EXPECT_EQ(keyer_words(), Requests{"speed 17"});
}

TEST_F(ConsoleControls, ArrowsDoNothingUnderPotLock) {
    station.pot_lock = 1;
    fake_window.texts[Shown::speed] = "";
    console_speed_arrow(0);
    console_speed_arrow(1);
    EXPECT_EQ(speed(), 16);
    EXPECT_EQ(fake_window.text(Shown::speed), "");
    EXPECT_EQ(keyer_words(), Requests{});
    EXPECT_EQ(fake_window.focus_requests, 0);
}

TEST_F(ConsoleControls, TuneToggles) {
    console_tune();
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Off");
    EXPECT_EQ(station.tune_on, 1);
    EXPECT_EQ(keyer_words(), Requests{"tune 1"});
    console_tune();
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(keyer_words(), Requests{"tune 0"});
    EXPECT_EQ(fake_window.focus_requests, 2);

    // Tuned before the link: on goes to the peer only, off to the local keyer too.
    console_tune();
    keyer_words();
    station.tune_on = 0;
    connect_as(net_role_control_point);
    console_tune();
    EXPECT_EQ(sent(), (Packets{{PEER_TUNE, 1}}));
    EXPECT_EQ(keyer_words(), Requests{});
    console_tune();
    EXPECT_EQ(sent(), (Packets{{PEER_TUNE, 1}, {PEER_TUNE, 0}}));
    EXPECT_EQ(keyer_words(), Requests{"tune 0"});
}

// Linked, only the ControlPoint keys; elsewhere Tune lets go of the local keyer's tune
// and switches nothing on.
TEST_F(ConsoleControls, ConnectedTuneKeysOnlyForTheControlPointAndLetsGoElsewhere) {
    for (std::uint32_t role : {net_role_converse, net_role_remote_side}) {
        for (std::uint8_t tune_before : {0, 1}) {
            fake_window.reset();
            fake_net.reset();
            // The local keyer tuned: by the operator before the link, or by the peer.
            keyer_set_tune(1);
            keyer_words();
            connect_as(role);
            station.tune_on = tune_before;
            console_tune();
            EXPECT_EQ(station.tune_on, 0);
            EXPECT_EQ(fake_window.text(Shown::tune_button), tune_before ? "Tune" : "");
            EXPECT_EQ(keyer_words(), Requests{"tune 0"});
            EXPECT_EQ(sent(), Packets{});
            EXPECT_EQ(fake_window.focus_requests, 0);
        }
    }
}

TEST_F(ConsoleControls, PauseTogglesAndGoesWhereTheRoleAllows) {
    console_pause();
    EXPECT_EQ(fake_window.text(Shown::pause_button), "Go");
    EXPECT_EQ(keyer_words(), Requests{"pause 1"});
    console_pause();
    EXPECT_EQ(fake_window.text(Shown::pause_button), "Pause");
    EXPECT_EQ(keyer_words(), Requests{"pause 0"});

    connect_as(net_role_converse);
    console_pause();
    EXPECT_EQ(sent(), (Packets{{PEER_PAUSE, 1}}));
    EXPECT_EQ(keyer_words(), Requests{});

    fake_net.reset();
    connect_as(net_role_remote_side);  // toggles, tells nobody
    console_pause();
    EXPECT_EQ(station.pause_on, 0);
    EXPECT_EQ(fake_window.text(Shown::pause_button), "Pause");
    EXPECT_EQ(sent(), Packets{});
    EXPECT_EQ(keyer_words(), Requests{});
    EXPECT_EQ(fake_window.focus_requests, 4);
}

TEST_F(ConsoleControls, ClearEmptiesThePaneStopsTheMessageAndResetsTheButtons) {
    console_pause();
    console_tune();
    keyer_words();
    fake_window.texts[Shown::log] = "CQ CQ";
    fake_window.texts[Shown::echo] = "TU";
    fake_window.focus_requests = 0;
    message_state.playing = 9;
    console_clear();
    EXPECT_EQ(pane(), "");
    EXPECT_EQ(fake_window.text(Shown::echo), "TU");
    EXPECT_EQ(message_state.playing, 0);
    EXPECT_EQ(fake_window.text(Shown::pause_button), "Pause");
    EXPECT_EQ(fake_window.text(Shown::tune_button), "Tune");
    EXPECT_EQ(station.pause_on, 0);
    EXPECT_EQ(station.tune_on, 0);
    EXPECT_EQ(keyer_words(), (Requests{"clear", "tune 0", "pause 0"}));
    EXPECT_EQ(fake_window.focus_requests, 1);
}

TEST_F(ConsoleControls, ConnectedClearTellsThePeerAndClearsTheLocalKeyerToo) {
    for (std::uint32_t role : {net_role_remote_side, net_role_control_point, net_role_converse}) {
        fake_net.reset();
        // A tune and a pause on the local keyer: from before the link, or the peer's.
        keyer_set_tune(1);
        keyer_set_pause(1);
        keyer_words();
        connect_as(role);
        console_clear();
        EXPECT_EQ(sent(), (Packets{{PEER_CLEAR, 0}, {PEER_PAUSE, 0}, {PEER_TUNE, 0}})) << role;
        EXPECT_EQ(keyer_words(), (Requests{"clear", "tune 0", "pause 0"})) << role;
    }
}

}  // namespace
