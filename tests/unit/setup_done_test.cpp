/*
 * These tests drive setup_done() and check all it touches: the returned messages and close flag,
 * the settings record, the station state, the speed edit and the config file. A test puts values
 * into settings, calls open() to fill the form from them, edits the form as an operator would, and
 * then calls setup_done(). That order matters, because open() refills the form and would overwrite
 * earlier edits. The second fixture does the same on top of an accepted peer connection, so that a
 * Done can be watched while a link is in use. Tables that loop over cases either call SetUp()
 * again or rewrite the settings that the previous Done stored.
 */
#include "setup_fixture.h"

#include "peer_fixture.h"
#include "peer/packet.h"

#include <filesystem>
#include <vector>

namespace {

// Gives each test a form already opened on the default settings, so a test that only edits boxes
// needs no open() of its own. A test that changes settings first has to call open() again, or the
// form still shows the defaults.
class Done : public SetupTest {
protected:
    // The base class has to run first, since open() reads the settings and station state that it
    // prepares.
    void SetUp() override {
        SetupTest::SetUp();
        open();
    }

    // Copies the texts into std::string so that comparisons go by content and not by pointer. Only
    // the first message_count entries are read.
    std::vector<std::string> messages(const SetupDoneResult& result) {
        std::vector<std::string> texts;
        for (int i = 0; i < result.message_count; ++i) texts.emplace_back(result.messages[i].text);
        return texts;
    }

    // The config folder starts out empty, so the mere existence of the file proves that Done
    // saved.
    bool saved() const { return std::filesystem::exists(config); }

    // The file holds exactly the record (the start-up marker aside).
    void expect_file_holds_the_record() {
        const std::vector<std::uint8_t> bytes = read_bytes(config);
        // The size is asserted first so that a short or long file is reported as such. The ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(bytes.size(), sizeof settings);
        std::vector<std::uint8_t> record(sizeof settings);
        std::memcpy(record.data(), &settings, sizeof settings);
        // The marker exists only in the file, so it is added to the copy and never to settings.
        // With sidetone 0x05 in memory, byte 18 of the file reads 0x45.
        if (settings.open_at_startup) record[18] |= sidetone_startup_marker;
        EXPECT_EQ(bytes, record);
    }
};

using Strings = std::vector<std::string>;

// A Done without any edit still writes the file; saving does not depend on something having
// changed.
TEST_F(Done, UntouchedDefaultsPassSaveAndClose) {
    const SetupDoneResult result = setup_done(form);
    EXPECT_TRUE(result.close);
    EXPECT_EQ(result.message_count, 0);
    ASSERT_TRUE(saved());
    expect_file_holds_the_record();
    EXPECT_EQ(settings.keyer_defaults.mode_register, 0x00);  // network off: the clear echo boxes
    EXPECT_EQ(settings.keyer_defaults.sidetone, 5);
    EXPECT_EQ(settings.keyer_defaults.pin_config, 6);
    EXPECT_EQ(settings.net_flags, 0u);
    EXPECT_EQ(fake_window.text(Shown::speed), "16");
    EXPECT_TRUE(fake_window.enabled[Shown::speed]);
}

// A failed keyer number ends the examination of the numbers, but the speed pot and
// the network fields are still taken, and nothing is saved.
TEST_F(Done, WeightFiveStopsTheNumbersButNotTheRest) {
    // Weight is the number that fails here. The lead-in of 20 and the ratio of 40 are within their
    // limits, yet they must stay at 0 and 50 because the examination ends before it reaches them.
    type(form.weight, "5");
    type(form.lead_in, "20");
    type(form.ratio, "40");
    type(form.max_wpm, "40");
    type(form.min_wpm, "10");
    form.net_off = false;
    form.net_client = true;
    type(form.host, "peer.example");
    type(form.tcp_port, "4000");
    form.keyer_on = false;
    // A valid change to the mode register, made only to show that a failed number keeps it from
    // being stored.
    form.swap = true;

    const SetupDoneResult result = setup_done(form);

    EXPECT_EQ(messages(result), Strings{"Weight must be between 10 and 90"});
    EXPECT_TRUE(result.messages[0].warning_icon);
    EXPECT_FALSE(result.close);
    EXPECT_FALSE(saved());
    const KeyerDefaults& k = settings.keyer_defaults;
    EXPECT_EQ(k.weight, 50);
    EXPECT_EQ(k.lead_in, 0);
    EXPECT_EQ(k.dit_dah_ratio, 50);
    EXPECT_EQ(k.min_wpm, 10);
    // The record keeps the lower limit and the span, not the upper limit: 40 - 10 gives 30.
    EXPECT_EQ(k.wpm_range, 30);
    EXPECT_EQ(k.mode_register, 0);  // step 3 skipped
    // The network choices reach settings in memory even though the dialog stays open and no file
    // is written.
    EXPECT_EQ(settings.net_flags, net_mode_client | net_local_keyer_off);
    EXPECT_STREQ(settings.host, "peer.example");
    EXPECT_EQ(settings.tcp_port, 4000u);
}

TEST_F(Done, EachKeyerNumberHasItsRangeAndMessage) {
    // The two member pointers tie a text box to the byte it is stored in, so one loop can serve
    // all the numbers. Several bad values would pass if they were cut to a byte before the check:
    // 300 would become 44, 256 would become 0 and 1000 would become 232. The text "x" reads as 0
    // and so fails the lower limit of 10. For Farnsworth, 5 and 100 draw the same message.
    const struct {
        char (SetupForm::*text)[setup_text_size];
        std::uint8_t KeyerDefaults::*field;
        const char* bad;
        const char* good;
        const char* message;
    } cases[] = {
        {&SetupForm::weight, &KeyerDefaults::weight, "300", "90", "Weight must be between 10 and 90"},
        {&SetupForm::weight, &KeyerDefaults::weight, "9", "10", "Weight must be between 10 and 90"},
        {&SetupForm::lead_in, &KeyerDefaults::lead_in, "251", "250", "LeadIn can't be greater than 250"},
        {&SetupForm::tail, &KeyerDefaults::tail, "256", "1", "Tail can't be greater than 250"},
        {&SetupForm::first_extension, &KeyerDefaults::first_extension, "251", "250",
         "Xtnd can't be greater than 250"},
        {&SetupForm::key_comp, &KeyerDefaults::key_comp, "1000", "3", "Kcomp can't be greater than 250"},
        {&SetupForm::farnsworth, &KeyerDefaults::farnsworth_wpm, "5", "10", "Farns can't be greater than 99"},
        {&SetupForm::farnsworth, &KeyerDefaults::farnsworth_wpm, "100", "99", "Farns can't be greater than 99"},
        {&SetupForm::sample, &KeyerDefaults::paddle_switchpoint, "91", "10", "SampAdj must be between 10 and 90"},
        {&SetupForm::sample, &KeyerDefaults::paddle_switchpoint, "x", "90", "SampAdj must be between 10 and 90"},
        {&SetupForm::ratio, &KeyerDefaults::dit_dah_ratio, "67", "66", "Dit/Dah Ratio must be between 33 and 66"},
        {&SetupForm::ratio, &KeyerDefaults::dit_dah_ratio, "32", "33", "Dit/Dah Ratio must be between 33 and 66"},
    };
    for (const auto& c : cases) {
        // Starts each case from the defaults again; otherwise the good value of one row would be
        // the stored value of the next row for the same field.
        SetUp();
        // Has to be read after SetUp(), since it is the default that a refused Done must leave in
        // place.
        const std::uint8_t before = settings.keyer_defaults.*c.field;
        type(form.*c.text, c.bad);
        SetupDoneResult result = setup_done(form);
        EXPECT_EQ(messages(result), Strings{c.message}) << c.bad;
        EXPECT_EQ(settings.keyer_defaults.*c.field, before) << c.bad;
        EXPECT_FALSE(result.close);

        // The second Done uses the same form, as when the operator corrects the box in the dialog
        // that stayed open. A refusal must leave nothing behind that blocks the corrected value.
        type(form.*c.text, c.good);
        result = setup_done(form);
        EXPECT_EQ(result.message_count, 0) << c.good;
        EXPECT_EQ(settings.keyer_defaults.*c.field, std::atoi(c.good)) << c.good;
        EXPECT_TRUE(result.close);
    }
}

TEST_F(Done, FarnsworthZeroSwitchesItOff) {
    // A stored 20 makes the typed 0 a real change. On the default of 0 the box would count as
    // untouched and its check would not be exercised.
    settings.keyer_defaults.farnsworth_wpm = 20;
    open();
    type(form.farnsworth, "0");
    EXPECT_TRUE(setup_done(form).close);
    EXPECT_EQ(settings.keyer_defaults.farnsworth_wpm, 0);
}

// Pins down the order of examination: lead-in comes before tail, and tail before ratio and sample.
// Values are stored one by one as they pass, so a failure does not roll back the 100 already taken
// for lead-in.
TEST_F(Done, NumbersBeforeTheFailureAreKeptAndLaterOnesNotExamined) {
    type(form.lead_in, "100");
    type(form.tail, "251");
    type(form.ratio, "99");   // would fail too, but is never examined
    type(form.sample, "20");  // would pass, but is never stored
    const SetupDoneResult result = setup_done(form);
    EXPECT_EQ(messages(result), Strings{"Tail can't be greater than 250"});
    EXPECT_EQ(settings.keyer_defaults.lead_in, 100);
    EXPECT_EQ(settings.keyer_defaults.paddle_switchpoint, 50);
}

TEST_F(Done, AnUntouchedStoredValueOutOfRangePasses) {
    // Typed into the box, a weight of 5 would be refused. Here it is what the record already held,
    // and only a changed number is examined, so an odd old record does not keep the operator from
    // changing something else.
    settings.keyer_defaults.weight = 5;
    settings.keyer_defaults.dit_dah_ratio = 200;
    open();
    type(form.lead_in, "10");
    const SetupDoneResult result = setup_done(form);
    EXPECT_EQ(result.message_count, 0);
    EXPECT_TRUE(result.close);
    EXPECT_EQ(settings.keyer_defaults.weight, 5);
    EXPECT_EQ(settings.keyer_defaults.lead_in, 10);
}

// The paddle hang list is tied to a change of tail: a new value other than 0 greys it, and a new
// value of 0 enables it again.
TEST_F(Done, ANewTailGreysPaddleHangUnlessItIsZero) {
    type(form.tail, "30");
    setup_done(form);
    EXPECT_FALSE(enabled(SetupField::paddle_hang));
    type(form.tail, "0");
    setup_done(form);
    EXPECT_TRUE(enabled(SetupField::paddle_hang));
    // Greyed by hand, against what a tail of 0 would give. If Done applied the tail rule without a
    // change, the list would come back enabled and the last check would fail.
    setup_enabled(form, SetupField::paddle_hang) = false;
    setup_done(form);  // tail unchanged: the list keeps its state
    EXPECT_FALSE(enabled(SetupField::paddle_hang));
}

TEST_F(Done, SpeedPotLimitsAreCheckedEveryTime) {
    // The maximum has to exceed the minimum, so 30/30 is refused, and both have to lie within 5 to
    // 99. The comparison comes before the range check: two empty boxes read as 0 and 0, which
    // breaks both rules, and the message is the one about the order. 6/5 is the narrowest accepted
    // pair and 99/5 the widest.
    const struct {
        const char* max;
        const char* min;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"30", "30", "Max WPM must be greater than Min WPM"},
        {"20", "30", "Max WPM must be greater than Min WPM"},
        {"30", "4", "Min or Max WPM is of allowable range"},
        {"100", "10", "Min or Max WPM is of allowable range"},
        {"", "", "Max WPM must be greater than Min WPM"},
        {"99", "5", nullptr},
        {"6", "5", nullptr},
    };
    for (const auto& c : cases) {
        SetUp();
        type(form.max_wpm, c.max);
        type(form.min_wpm, c.min);
        const SetupDoneResult result = setup_done(form);
        if (c.message) {
            EXPECT_EQ(messages(result), Strings{c.message}) << c.max << "/" << c.min;
            // The speed pot messages come without the warning icon, unlike those for the keyer
            // numbers.
            EXPECT_FALSE(result.messages[0].warning_icon);
            // On refusal neither half of the pair is stored, so the default 5 with span 20, that
            // is 5 to 25 WPM, stays whole.
            EXPECT_EQ(settings.keyer_defaults.min_wpm, 5);
            EXPECT_EQ(settings.keyer_defaults.wpm_range, 20);
            EXPECT_FALSE(saved());
        } else {
            EXPECT_EQ(result.message_count, 0);
            EXPECT_EQ(settings.keyer_defaults.min_wpm, std::atoi(c.min));
            // For 99/5 the stored span is 94.
            EXPECT_EQ(settings.keyer_defaults.wpm_range, std::atoi(c.max) - std::atoi(c.min));
        }
    }
}

TEST_F(Done, OneDoneCanShowABoxFromEachStep) {
    // The weight error ends only the step of the keyer numbers. The speed pot step still runs and
    // adds its own message, so the messages come in the order of the steps.
    type(form.weight, "5");
    type(form.min_wpm, "30");
    type(form.max_wpm, "30");
    const SetupDoneResult result = setup_done(form);
    // The inner parentheses keep the comma between the two strings from splitting the macro's
    // arguments.
    EXPECT_EQ(messages(result),
              (Strings{"Weight must be between 10 and 90", "Max WPM must be greater than Min WPM"}));
    EXPECT_TRUE(result.messages[0].warning_icon);
    EXPECT_FALSE(result.messages[1].warning_icon);
}

TEST_F(Done, TheWpmEditIsCappedAtTheNewMaximum) {
    // With a new maximum of 30, a shown 40 drops to 30, while 30 itself and 12 are left as they
    // are.
    const struct {
        const char* shown;
        const char* after;
    } cases[] = {{"40", "30"}, {"30", "30"}, {"12", "12"}};
    for (const auto& c : cases) {
        SetUp();
        station.keyer_online = 1;
        station.pot_lock = 1;
        open();
        form.pot_lock = true;  // keep the edit's text: the pot follows
        // Comes after open() so that opening the dialog cannot replace the text under test.
        view_show(Shown::speed, c.shown);
        type(form.max_wpm, "30");
        type(form.min_wpm, "10");
        type(form.weight, "1");  // keep step 3 out of it
        // The weight of 1 makes this Done fail, and the edit is capped all the same, because the
        // limits are taken in a step of their own.
        setup_done(form);
        EXPECT_EQ(fake_window.text(Shown::speed), c.after) << c.shown;
    }
}

TEST_F(Done, ModeRegisterBoxesSetTheirBits) {
    // This bit works the other way round from the rest: set means that the paddle dog is off.
    // Checking the box therefore clears 0x80, and clearing the box sets it.
    settings.keyer_defaults.mode_register = 0x80;  // paddle dog off
    open();
    form.swap = form.autospace = form.ct_spacing = form.paddle_dog = true;
    setup_done(form);
    // The swap, autospace and ct_spacing boxes make up 0x0B. The echo bits 0x44 stay clear because
    // the network is off and the echo boxes are not checked.
    EXPECT_EQ(settings.keyer_defaults.mode_register, 0x0B);
    form.swap = form.autospace = form.ct_spacing = form.paddle_dog = false;
    setup_done(form);
    EXPECT_EQ(settings.keyer_defaults.mode_register, 0x80);
}

TEST_F(Done, CwModeSetsTheModeBitsAndTheUltimaticVariant) {
    // Positions 2, 3 and 4 share the mode bits 0x20 and differ only in the top two pin bits: 0x00,
    // 0x80 and 0x40. The other positions leave those pin bits alone, so 0xC6 comes back unchanged.
    // No selection, -1, keeps the mode bits too. The low pin bits 0x06 survive in each row.
    const struct {
        int position;
        std::uint8_t mode_bits, pins;
    } cases[] = {
        {0, 0x10, 0xC6}, {1, 0x00, 0xC6}, {2, 0x20, 0x06}, {3, 0x20, 0x86},
        {4, 0x20, 0x46}, {5, 0x30, 0xC6}, {-1, 0x30, 0xC6},
    };
    for (const auto& c : cases) {
        // Both bytes are written by Done, so they are set anew for each row. Without that, the
        // 0x46 left by position 4 would still be there for position 5, which expects 0xC6.
        settings.keyer_defaults.mode_register = 0x30;
        settings.keyer_defaults.pin_config = 0xC6;
        open();
        form.cw_mode = c.position;
        ASSERT_TRUE(setup_done(form).close);
        EXPECT_EQ(settings.keyer_defaults.mode_register & 0x30, c.mode_bits) << c.position;
        EXPECT_EQ(settings.keyer_defaults.pin_config, c.pins) << c.position;
    }
}

TEST_F(Done, PaddleHangAndPinsGoToTheirBits) {
    // The starting byte mixes a variant bit, a hang of 2 in the bits 0x30 and the pins 0x06, so
    // that a write to one group that spills into another shows up.
    settings.keyer_defaults.pin_config = 0x80 | 0x20 | 0x06;
    settings.remote_pin_config = 0x12345606;
    open();
    form.paddle_hang = 3;
    form.local_port1 = false;
    form.local_port2 = form.local_ptt = form.local_tone = true;
    form.remote_port1 = form.remote_tone = false;
    form.remote_port2 = form.remote_ptt = true;
    setup_done(form);
    // A hang of 3 fills 0x30, and port 2, PTT and tone give 0x0B. The variant bit 0x80 is not part
    // of either group and has to survive.
    EXPECT_EQ(settings.keyer_defaults.pin_config, 0x80 | 0x30 | 0x0B);
    // Only the pin bits change, from 6 to 9. The upper bytes 0x123456 of the 32-bit field are
    // carried over.
    EXPECT_EQ(settings.remote_pin_config, 0x12345609u);

    form.paddle_hang = -1;  // no selection keeps the hang
    setup_done(form);
    EXPECT_EQ(settings.keyer_defaults.pin_config & 0x30, 0x30);
}

TEST_F(Done, EchoBitsAndRoleFollowTheRoleUnlessTheNetworkIsOff) {
    // With the network on, the role decides the echo bits and the boxes are ignored; in the first
    // row both boxes are clear and both bits still get set. With the network off, the paddle box
    // gives 0x40 and the serial box gives 0x04, and the chosen role is not stored. The boxes are
    // set against the role's own result so that the two sources cannot be confused.
    const struct {
        bool net_off;
        int role;
        bool serial_box, paddle_box;
        std::uint8_t echo_bits;
        std::uint32_t stored_role;
    } cases[] = {
        {false, 0, false, false, 0x44, net_role_converse},
        {false, 1, true, false, 0x40, net_role_control_point},
        {false, 2, false, true, 0x04, net_role_remote_side},
        {false, -1, true, true, 0x00, net_role_remote_side},  // no role: nothing changes
        {true, 1, false, true, 0x40, net_role_remote_side},   // network off: the boxes, role kept
        {true, 0, true, false, 0x04, net_role_remote_side},
    };
    for (const auto& c : cases) {
        settings.keyer_defaults.mode_register = 0;
        settings.net_flags = net_role_remote_side;
        // The stored RemoteSide role makes open() grey the echo boxes. Done reads their values all
        // the same; greying does not take part in what is stored.
        open();
        form.net_off = c.net_off;
        form.net_client = !c.net_off;
        form.role = c.role;
        form.serial_echo = c.serial_box;
        form.paddle_echo = c.paddle_box;
        ASSERT_TRUE(setup_done(form).close);
        EXPECT_EQ(settings.keyer_defaults.mode_register & 0x44, c.echo_bits) << c.net_off << c.role;
        EXPECT_EQ(net_role(settings.net_flags), c.stored_role) << c.net_off << c.role;
    }
}

TEST_F(Done, SidetoneFromTheListAndPaddleOnlyOnAnExtendedKeyerOnly) {
    // The stored code is the list position plus one, so position 4 gives 0x05 and no selection,
    // -1, gives 0. The 0x80 of paddle_only is added only when the attached keyer is extended; on
    // another keyer the checked box is dropped without a message. The 0x40 from the starting value
    // appears in no result.
    const struct {
        int position;
        bool paddle_only;
        std::uint8_t extended;
        std::uint8_t stored;
    } cases[] = {
        {4, false, 0, 0x05}, {9, false, 0, 0x0A}, {-1, false, 0, 0x00}, {4, true, 0, 0x05},
        {4, true, 1, 0x85},  {-1, true, 1, 0x80}, {0, false, 1, 0x01},
    };
    for (const auto& c : cases) {
        settings.keyer_defaults.sidetone = 0x45;  // as loaded from a file with the start-up marker
        open();
        form.sidetone = c.position;
        form.paddle_only = c.paddle_only;
        // Done looks at this flag when it runs, not when the dialog opened, so it can be set after
        // open().
        keyer_link.extended = c.extended;
        ASSERT_TRUE(setup_done(form).close);
        EXPECT_EQ(settings.keyer_defaults.sidetone, c.stored) << c.position << c.paddle_only;
    }
}

TEST_F(Done, StartupOptionAndComPortAreStored) {
    // Port 7 is configured but not in the list, so the form opens without a selection.
    settings.com_port = 7;
    setup_ports_add(1);
    setup_ports_add(3);
    open();
    EXPECT_EQ(form.com_port, -1);
    setup_done(form);
    EXPECT_EQ(settings.com_port, 7u);  // no selection keeps the configured port

    // The form holds a position in the list, not a port number: the list is 1, 3, so position 1
    // means port 3.
    form.com_port = 1;
    form.open_at_startup = true;
    ASSERT_TRUE(setup_done(form).close);
    EXPECT_EQ(settings.com_port, 3u);
    EXPECT_EQ(settings.open_at_startup, 1u);
    expect_file_holds_the_record();
    // The file carries the marker in byte 18 while the sidetone in memory, checked next, stays
    // 0x05. Keeping them apart stops the marker from being taken for part of the sidetone.
    EXPECT_EQ(read_bytes(config)[18], 0x45);
    EXPECT_EQ(settings.keyer_defaults.sidetone, 0x05);
}

TEST_F(Done, PotLockHandsTheSpeedToThePot) {
    station.keyer_online = 1;
    open();
    form.pot_lock = true;
    setup_done(form);
    EXPECT_EQ(station.pot_lock, 1u);
    // A stored speed of 0 stands for "the pot decides", which is why the speed edit is disabled
    // along with it.
    EXPECT_EQ(settings.keyer_defaults.speed_wpm, 0);
    EXPECT_FALSE(fake_window.enabled[Shown::speed]);

    // Unchecked with a keyer attached that reported its pot: the pot's last speed.
    route_keyer_event(keyer_event_speed_pot, 23);
    form.pot_lock = false;
    setup_done(form);
    EXPECT_EQ(station.pot_lock, 0u);
    // The reading of 23 lies within the default limits of 5 to 25, so it replaces the 0 that the
    // pot lock stored, both in memory and in byte 17 of the file.
    EXPECT_EQ(settings.keyer_defaults.speed_wpm, 23);
    EXPECT_EQ(read_bytes(config)[17], 23);
    EXPECT_EQ(fake_window.text(Shown::speed), "23");
    EXPECT_TRUE(fake_window.enabled[Shown::speed]);
}

// Pot Lock unchecked: the pot's speed is taken only when this attachment's keyer reported
// it and it lies within the limits (default 5 to 25 WPM); otherwise the speed the
// operator had stays, and a speed of 0 (the pot lock's) becomes the minimum. Done never
// saves 0 unless Pot Lock is checked.
TEST_F(Done, PotLockClearedTakesOnlyAReportedPotSpeedWithinTheLimits) {
    // Says how the station came by its latest pot speed before Done runs. Only a reading from the
    // keyer of this attachment may be used.
    enum class Pot { none, reported, peer_set, earlier_attachment };
    // Each row is the reading, the speed stored before, and the speed expected after. A reading of
    // 26 exceeds 25, so a typed 18 stays; 68 is refused as well, but the stored 0 may not be
    // saved, so it becomes the minimum, 5. The kept speed is not itself held to the limits: the 30
    // in the peer row stays although the maximum is 25.
    const struct {
        const char* name;
        bool online;
        Pot pot;
        std::uint8_t pot_wpm, stored, after;
    } cases[] = {
        {"reported, was pot lock", true, Pot::reported, 23, 0, 23},
        {"reported, was typed", true, Pot::reported, 23, 18, 23},
        {"reported at the minimum", true, Pot::reported, 5, 0, 5},
        {"reported at the maximum", true, Pot::reported, 25, 18, 25},
        {"pot not read yet, was pot lock", true, Pot::none, 0, 0, 5},
        {"pot not read yet, was typed", true, Pot::none, 0, 18, 18},
        {"above the maximum", true, Pot::reported, 26, 18, 18},
        {"above the maximum, was pot lock", true, Pot::reported, 68, 0, 5},
        {"below the minimum", true, Pot::reported, 4, 0, 5},
        {"the peer set it", true, Pot::peer_set, 30, 30, 30},
        {"the peer set 0", true, Pot::peer_set, 0, 0, 5},
        {"a reading of an earlier attachment", true, Pot::earlier_attachment, 23, 18, 18},
        {"no keyer, a stale reading", false, Pot::reported, 23, 18, 18},
        {"no keyer, was pot lock", false, Pot::reported, 23, 0, 5},
    };
    for (const auto& c : cases) {
        SetUp();
        station.keyer_online = c.online ? 1 : 0;
        settings.keyer_defaults.speed_wpm = c.stored;
        // Keeps the station consistent with the stored speed, since 0 is what a pot lock leaves
        // behind.
        station.pot_lock = c.stored == 0 ? 1 : 0;
        open();
        // The speed arrives after open(), as it would while the dialog is on screen, so Done has
        // to use the station's state at the moment it runs.
        switch (c.pot) {
        case Pot::none: break;
        case Pot::reported: route_keyer_event(keyer_event_speed_pot, c.pot_wpm); break;
        case Pot::peer_set: {
            std::uint8_t packet[peer_packet_size];
            // The peer's speed goes through the normal packet dispatch, so the station learns a
            // speed without the keyer having reported one.
            peer_packet_build(packet, PEER_SPEED, c.pot_wpm, 0, nullptr);
            link_dispatch(packet);
            break;
        }
        case Pot::earlier_attachment:
            route_keyer_event(keyer_event_speed_pot, c.pot_wpm);
            station.pot_speed_from_keyer = 0;  // as the next attach leaves it
            break;
        }
        form.pot_lock = false;
        ASSERT_TRUE(setup_done(form).close) << c.name;
        EXPECT_EQ(settings.keyer_defaults.speed_wpm, c.after) << c.name;
        EXPECT_EQ(read_bytes(config)[17], c.after) << c.name;
        EXPECT_EQ(fake_window.text(Shown::speed), std::to_string(c.after)) << c.name;
        EXPECT_EQ(station.pot_lock, 0u) << c.name;
    }
}

// The limits that decide are the ones this same Done stores.
TEST_F(Done, PotSpeedIsJudgedByTheLimitsJustStored) {
    // The new limits are 10 to 40, the old ones 5 to 25. A reading of 35 is taken although the old
    // maximum would refuse it, and 8 is refused although the old minimum would allow it. A stored
    // 0 then becomes the new minimum, 10, and not the old 5.
    const struct {
        std::uint8_t pot_wpm, stored, after;
    } cases[] = {{35, 18, 35}, {45, 18, 18}, {8, 18, 18}, {8, 0, 10}, {40, 0, 40}};
    for (const auto& c : cases) {
        SetUp();
        station.keyer_online = 1;
        settings.keyer_defaults.speed_wpm = c.stored;
        open();
        route_keyer_event(keyer_event_speed_pot, c.pot_wpm);
        type(form.max_wpm, "40");
        type(form.min_wpm, "10");
        form.pot_lock = false;
        ASSERT_TRUE(setup_done(form).close);
        EXPECT_EQ(settings.keyer_defaults.speed_wpm, c.after) << int(c.pot_wpm) << "/" << int(c.stored);
    }
}

TEST_F(Done, NetworkFieldsAreStoredWhole) {
    // The high bits and 0x08 have no control on the form. They are set here so that a Done which
    // rebuilt the flags from the form alone would be seen to lose them.
    settings.net_flags = 0xABCD0000u | 0x08 | net_role_control_point | net_mode_server;
    std::memset(settings.host, 'o', sizeof settings.host - 1);  // an older, longer name
    open();
    form.net_server = false;
    form.net_client = false;
    form.net_off = false;  // no radio: mode 0
    form.keyer_on = false;
    form.address_override = true;
    form.letter_paddle = true;
    std::memset(form.host, 'n', setup_text_size - 1);
    form.host[setup_text_size - 1] = 0;
    // Ends the name after three characters and leaves the rest of the box full of 'n', so that
    // copying the whole buffer would carry that rest into the record.
    form.host[3] = 0;
    type(form.tcp_port, "not a port");
    setup_done(form);
    EXPECT_EQ(settings.net_flags, 0xABCD0000u | 0x08 | net_role_control_point | net_local_keyer_off |
                                      net_address_override | net_letter_paddle);
    // Compares the whole 256-byte field, 3 characters and 253 zeros. Neither the older name nor
    // the leftover text after the terminator may reach the file.
    EXPECT_EQ(std::string(settings.host, sizeof settings.host), "nnn" + std::string(253, '\0'));
    // Text that is not a number reads as 0, and the port takes it without a message.
    EXPECT_EQ(settings.tcp_port, 0u);

    form.net_server = true;
    form.keyer_on = true;
    form.address_override = form.letter_paddle = false;
    form.host[3] = 'n';  // 255 characters, the longest a host may be
    type(form.tcp_port, "70000");  // no range check
    setup_done(form);
    EXPECT_EQ(settings.net_flags, 0xABCD0000u | 0x08 | net_role_control_point | net_mode_server);
    EXPECT_EQ(std::string(settings.host), std::string(255, 'n'));
    // 70000 does not fit in 16 bits; the record keeps the full 32-bit value.
    EXPECT_EQ(settings.tcp_port, 70000u);
}

// Done while a Converse link stands. The link goes by the mode and role it was opened
// with until Close: the keyer stays muted under the peer's contact whatever role or pins
// Done stores, the packets stay on the connection, and the new choices hold from the
// next Open on.
class DoneWhileLinked : public SetupTest {
protected:
    // Builds a Converse server with one accepted client and the peer's contact held down. The
    // settings come before link_open(), which acts on them, and the client is queued before the
    // accept event that fetches it. The form is opened last so that it shows the mode and role of
    // the running link.
    void SetUp() override {
        SetupTest::SetUp();
        attach_keyer();
        fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
        std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
        settings.net_flags = net_mode_server | net_role_converse | net_address_override;
        ASSERT_EQ(link_open(), 1);
        fake_net.pending_accepts.push_back(client);
        on_socket_event(net_event_accept);
        ASSERT_EQ(station.peer_connected, 1u);
        arrive(PEER_PADDLE, 2);  // the peer's contact holds
        // The results of these reads are dropped on purpose: reading empties the logs, so a test
        // sees only what its own Done and packets cause.
        fake_net.sent(client);
        fake_net.sent(listener);
        keyer_words();
        open();
    }

    // Queues the bytes first and then signals the read event, since the event handler is what
    // fetches them.
    void arrive(std::uint8_t code, std::uint8_t value) {
        fake_net.arrive(client, wire_packet(code, value));
        on_socket_event(net_event_read);
    }

    // Builds the line that the fake keyer logs when it is loaded: the word "defaults" and then
    // each byte of the block as two hex digits.
    static std::string loaded(KeyerDefaults block) {
        std::string text = "defaults";
        // Unsigned bytes are needed for the format: a signed 0x85 would be widened to FFFFFF85 and
        // cut to the wrong digits.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
        for (std::size_t i = 0; i < sizeof block; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            text += hex;
        }
        return text;
    }
};

TEST_F(DoneWhileLinked, KeepsTheKeyerMutedAndTheLinkOnItsSocketUntilClose) {
    const struct {
        const char* change;
        int role;  // -1: as it is
        bool to_client, ptt;
    } cases[] = {
        {"role ControlPoint", 1, false, false},
        {"role RemoteSide", 2, false, false},
        {"local PTT on", -1, false, true},
        {"Net Client", -1, true, false},
        {"all at once", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The previous round ended its link and changed the settings, so the keyer and the
        // connection are built up afresh. TearDown() runs here as well, because this SetUp() opens
        // a link.
        TearDown();
        SetUp();
        if (c.role >= 0) form.role = c.role;
        form.local_ptt = c.ptt;
        if (c.to_client) {
            // The radios are plain flags in the form, so the old one has to be cleared by hand
            // when another is set.
            form.net_server = false;
            form.net_client = true;
        }
        ASSERT_TRUE(setup_done(form).close);

        // The keyer is loaded with the new settings, its PTT and key outputs still off
        // (and asked for its pot, as every Done asks).
        KeyerDefaults muted = settings.keyer_defaults;
        // 0xF2 clears the two port bits and the PTT bit and keeps the tone bit and the upper half.
        // Both 0x06 and, with PTT on, 0x07 become 0x02.
        muted.pin_config = static_cast<std::uint8_t>(muted.pin_config & 0xF2);
        EXPECT_EQ(keyer_words(), (Requests{"pot", loaded(muted)}));
        // The record gets the PTT choice as made. Only the copy sent to the keyer is muted.
        EXPECT_EQ(settings.keyer_defaults.pin_config & pin_ptt, c.ptt ? pin_ptt : 0);

        // Still a Converse link on the accepted connection: a ping is answered there, the
        // peer's contact goes to the muted keyer, and nothing goes to the listener.
        arrive(PEER_PING, 5);
        arrive(PEER_PADDLE, 0);
        Packets answered = packets_of(fake_net.sent(client));
        // Extension packets may travel on the same connection and say nothing about the ping, so
        // they are left out of the comparison.
        std::erase_if(answered, [](const auto& p) { return p.first == PEER_EXTENSION; });
        EXPECT_EQ(answered, (Packets{{PEER_PONG, 5}}));
        // Net Client was stored in some rows, but the running link must not change sockets because
        // of it.
        EXPECT_EQ(fake_net.sent(listener), "");
        EXPECT_EQ(keyer_words(), Requests{"paddle 0"});
        EXPECT_EQ(peer_link.torn, 0u);

        // The link ends: what the peer keyed is let go before the outputs come back.
        arrive(PEER_PADDLE, 1);
        // Drops the log entry of the paddle that was just pressed, so that the next check holds
        // only what the end of the link causes.
        keyer_words();
        fake_net.peer_closed[client] = true;
        on_socket_event(net_event_close);
        EXPECT_EQ(fake_window.text(Shown::link_status), "Connection Closed");
        // The order is the point: if the outputs came back before the release, the contact still
        // held by the peer would key the transmitter.
        EXPECT_EQ(keyer_words(), (Requests{"release", "pins " + std::to_string(settings.keyer_defaults.pin_config)}));

        // From the next Open on, the stored choices hold.
        link_close();
        fake_net.reset();
        EXPECT_EQ(link_open(), 1);
        // The window text shows which mode the new link was opened in, so it tells whether the
        // stored choice was picked up.
        EXPECT_EQ(fake_window.text(Shown::link_status), c.to_client ? "Waiting..." : "Listening for Request....");
        link_close();
    }
}

}  // namespace
