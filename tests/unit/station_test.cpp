/*
 * Drives the console's start and its open/close command against a fake window, then judges them by
 * the shown texts, the enabled controls, the recorded sleeps and the station record. Cases about
 * starting store a settings record first and let console_init work from it. The button case fills
 * the global settings directly and runs the command without that start.
 */
#include "station_fixture.h"

#include "station/console_start.h"

#include <cstring>

namespace {

class Station : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        std::memset(&settings, 0, sizeof settings);  // each case stores its own file first
        // Starts at 1 so that the 0 expected after an open can only come from the open itself.
        station.pause_on = 1;
    }

    void start_with(void (*edit)(SettingsRecord&)) {
        settings_defaults();
        edit(settings);
        settings_save();
        // Wiped after the save, so what console_init shows has to come from the stored record and
        // not from values left in memory.
        std::memset(&settings, 0, sizeof settings);
        console_init();
    }
};

TEST_F(Station, InitialisationShowsTheStoredSpeedAndTheClosedStatus) {
    start_with([](SettingsRecord&) {});
    EXPECT_EQ(fake_window.text(Shown::speed), "16");
    EXPECT_TRUE(fake_window.enabled[Shown::speed]);
    EXPECT_EQ(station.pot_lock, 0u);
    EXPECT_EQ(fake_window.text(Shown::keyer_status), "Local Zentor Closed");
    EXPECT_EQ(fake_window.text(Shown::link_status), "No Network Connection");
}

TEST_F(Station, SpeedZeroHandsTheSpeedToThePot) {
    // Zero is a stored choice, not a missing value: the field goes blank and disabled and pot_lock
    // becomes 1, where the default record shows 16 with pot_lock 0.
    start_with([](SettingsRecord& s) { s.keyer_defaults.speed_wpm = 0; });
    EXPECT_EQ(fake_window.text(Shown::speed), "");
    EXPECT_FALSE(fake_window.enabled[Shown::speed]);
    EXPECT_EQ(station.pot_lock, 1u);
}

TEST_F(Station, OpenWithoutKeyerOrNetworkSucceedsAndCloseReverts) {
    settings_defaults();
    settings.net_flags = net_local_keyer_off;
    open_close_command();
    EXPECT_EQ(fake_window.text(Shown::log), "---Begin Connect Log----------------");
    EXPECT_EQ(fake_window.text(Shown::open_close_button), "Close");
    EXPECT_EQ(station.pause_on, 0);
    // Comparing the whole vector also fixes the number of waits: one of 100 here, one of 250 when
    // the open runs at startup.
    EXPECT_EQ(fake_window.sleeps, std::vector<unsigned>{100});
    EXPECT_EQ(fake_window.focus_requests, 1);

    // Any link flag makes the button run Close: the action follows the flags.
    station.peer_pending = 1;
    open_close_command();
    EXPECT_EQ(fake_window.text(Shown::open_close_button), "Open");
    EXPECT_EQ(fake_window.text(Shown::log), "---Begin Connect Log----------------");
}

TEST_F(Station, StartupOpenRunsOnlyWhenAsked) {
    start_with([](SettingsRecord& s) { s.net_flags = net_local_keyer_off; });
    console_open_at_startup();
    // An open writes its begin line to the log, so an empty log shows that none ran.
    EXPECT_EQ(fake_window.text(Shown::log), "");

    // Clears the texts and sleeps of the first half, so the checks below see the second start
    // alone.
    fake_window.reset();
    start_with([](SettingsRecord& s) {
        s.net_flags = net_local_keyer_off;
        s.open_at_startup = 1;
    });
    console_open_at_startup();
    EXPECT_EQ(fake_window.text(Shown::open_close_button), "Close");
    EXPECT_EQ(fake_window.sleeps, std::vector<unsigned>{250});
    EXPECT_EQ(station.pause_on, 0);
}

}  // namespace
