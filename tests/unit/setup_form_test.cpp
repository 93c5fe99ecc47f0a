/*
 * These tests cover how the setup form is filled and which of its controls are usable, before any
 * Done. Most put values into settings and station, call open(), and read back the form's values
 * and enabled flags. The later ones change a control and then call setup_control_changed(), which
 * does what the dialog does when the operator clicks. The field lists at the top group the
 * controls by what greys them, and several tests walk through them. The last test checks the
 * number reader by itself.
 */
#include "setup_fixture.h"

#include <initializer_list>

namespace {

using Form = SetupTest;

// The controls that the RemoteSide role greys and the other roles bring back, whatever the
// keyer_on box says. Pot lock belongs here too, but on opening it also needs an attached keyer.
const SetupField keyer_fields[] = {
    SetupField::ratio,        SetupField::key_comp,         SetupField::first_extension,     SetupField::sample,
    SetupField::weight,       SetupField::lead_in,      SetupField::tail,          SetupField::farnsworth,
    SetupField::swap,         SetupField::autospace,    SetupField::ct_spacing,    SetupField::paddle_dog,
    SetupField::paddle_echo,  SetupField::serial_echo,  SetupField::remote_ptt,    SetupField::remote_tone,
    SetupField::keyer_on,     SetupField::letter_paddle, SetupField::max_wpm,      SetupField::min_wpm,
    SetupField::pot_lock,     SetupField::paddle_only,  SetupField::sidetone,      SetupField::paddle_hang,
    SetupField::cw_mode,      SetupField::remote_port1, SetupField::remote_port2,
};
// These follow the role as well, but are usable only while keyer_on is checked. They are kept in a
// list of their own because that second condition does not touch the others.
const SetupField local_keyer_controls[] = {SetupField::com_port, SetupField::local_port1, SetupField::local_port2,
                                    SetupField::local_ptt, SetupField::local_tone};
// A change of role must leave these alone. The role list itself is among them, since greying it
// would leave no way back from RemoteSide.
const SetupField never_keyer_fields[] = {SetupField::open_at_startup, SetupField::net_off,  SetupField::net_client,
                                  SetupField::net_server,      SetupField::host,  SetupField::tcp_port,
                                  SetupField::address_override, SetupField::role};

TEST_F(Form, DefaultSettingsShowEveryValue) {
    // Pot lock is greyed without an attached keyer, and the loop over keyer_fields below expects
    // it to be enabled.
    station.keyer_online = 1;
    open();
    EXPECT_STREQ(form.weight, "50");
    EXPECT_STREQ(form.lead_in, "0");
    EXPECT_STREQ(form.tail, "0");
    EXPECT_STREQ(form.first_extension, "0");
    EXPECT_STREQ(form.key_comp, "0");
    EXPECT_STREQ(form.farnsworth, "0");
    EXPECT_STREQ(form.sample, "50");
    EXPECT_STREQ(form.ratio, "50");
    // The maximum is not stored as such: it is the minimum 5 plus the span 20.
    EXPECT_STREQ(form.max_wpm, "25");
    EXPECT_STREQ(form.min_wpm, "5");
    EXPECT_STREQ(form.host, "");
    EXPECT_STREQ(form.tcp_port, "3890");
    EXPECT_EQ(form.cw_mode, 1);  // Iambic B
    EXPECT_EQ(form.paddle_hang, 0);
    // The sidetone code in the record counts from 1 and the list from 0, so the default code 5
    // selects position 4.
    EXPECT_EQ(form.sidetone, 4);  // "800 Hz"
    EXPECT_EQ(form.role, 0);
    EXPECT_TRUE(form.net_off);
    EXPECT_FALSE(form.net_client || form.net_server);
    EXPECT_TRUE(form.keyer_on);
    EXPECT_TRUE(form.paddle_dog);  // 0x80 clear
    EXPECT_FALSE(form.swap || form.autospace || form.ct_spacing || form.paddle_echo || form.serial_echo);
    EXPECT_TRUE(form.local_port1 && form.local_tone && form.remote_port1 && form.remote_tone);
    EXPECT_FALSE(form.local_port2 || form.local_ptt || form.remote_port2 || form.remote_ptt);
    EXPECT_FALSE(form.open_at_startup || form.paddle_only || form.letter_paddle || form.address_override);
    for (const SetupField id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const SetupField id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;
    // Network off: nothing to address.
    EXPECT_FALSE(enabled(SetupField::host));
    EXPECT_FALSE(enabled(SetupField::tcp_port));
    EXPECT_FALSE(enabled(SetupField::address_override));
}

TEST_F(Form, EveryStoredBitReachesItsControl) {
    KeyerDefaults& k = settings.keyer_defaults;
    // Neighbouring numbers all differ, so two swapped fields would show. In the packed bytes,
    // sidetone 0x8A is paddle_only plus code 10, and pin_config 0x3F is a hang of 3 plus all four
    // local pins. The weight of 200 is more than Done accepts when typed, yet opening shows it as
    // stored.
    k = {.mode_register = 0xCF, .speed_wpm = 20, .sidetone = 0x8A, .weight = 200, .lead_in = 7, .tail = 8,
         .min_wpm = 250, .wpm_range = 250, .first_extension = 9, .key_comp = 11, .farnsworth_wpm = 12,
         .paddle_switchpoint = 13, .dit_dah_ratio = 14, .pin_config = 0x3F, .spare = 0};
    settings.remote_pin_config = 0xFFFFFF09;  // port2 and PTT
    settings.net_flags = net_letter_paddle | net_address_override | 0x100;
    settings.open_at_startup = 1;
    // Fills the field to its last byte, so the copy has to stop by itself. The form receives 255
    // characters and its own terminator.
    std::memset(settings.host, 'h', sizeof settings.host);  // a field without its zero
    // Too large for a signed 32-bit integer, so printing it as signed would give a negative port.
    settings.tcp_port = 4000000000u;
    open();
    EXPECT_STREQ(form.weight, "200");
    EXPECT_STREQ(form.lead_in, "7");
    EXPECT_STREQ(form.tail, "8");
    EXPECT_STREQ(form.first_extension, "9");
    EXPECT_STREQ(form.key_comp, "11");
    EXPECT_STREQ(form.farnsworth, "12");
    EXPECT_STREQ(form.sample, "13");
    EXPECT_STREQ(form.ratio, "14");
    // 250 + 250 is 500; added in a byte it would have come out as 244.
    EXPECT_STREQ(form.max_wpm, "500");  // the sum, not a wrapped byte
    EXPECT_STREQ(form.min_wpm, "250");
    EXPECT_TRUE(form.swap && form.autospace && form.ct_spacing && form.serial_echo && form.paddle_echo);
    EXPECT_FALSE(form.paddle_dog);
    EXPECT_EQ(form.paddle_hang, 3);
    EXPECT_TRUE(form.local_port1 && form.local_port2 && form.local_ptt && form.local_tone);
    EXPECT_TRUE(form.remote_port2 && form.remote_ptt);
    EXPECT_FALSE(form.remote_port1 || form.remote_tone);
    EXPECT_TRUE(form.paddle_only);
    EXPECT_EQ(form.sidetone, 9);  // "400 Hz"
    EXPECT_TRUE(form.letter_paddle && form.address_override && form.open_at_startup);
    EXPECT_EQ(std::string(form.host), std::string(255, 'h'));
    EXPECT_STREQ(form.tcp_port, "4000000000");
}

TEST_F(Form, CwModeComesFromTheModeRegisterAndTheUltimaticVariant) {
    // The mode bits 0x30 are looked at first, and the pin bits count only when these are 0x20.
    // Then 0x80 takes precedence over 0x40, so 0xC0 gives position 3. The 0x80 in the row with
    // mode 0x30 and the 0xC0 in the row with mode 0x00 have no effect. In 0xEF the bits around the
    // mode are set, and masking leaves 0x20.
    const struct {
        std::uint8_t mode, pins;
        int position;
    } cases[] = {
        {0x10, 0x00, 0}, {0x00, 0xC0, 1}, {0x20, 0x00, 2}, {0x20, 0x80, 3},
        {0x20, 0xC0, 3}, {0x20, 0x40, 4}, {0x30, 0x80, 5}, {0xEF, 0x00, 2},
    };
    for (const auto& c : cases) {
        settings.keyer_defaults.mode_register = c.mode;
        settings.keyer_defaults.pin_config = c.pins;
        open();
        EXPECT_EQ(form.cw_mode, c.position) << "mode " << int(c.mode) << " pins " << int(c.pins);
    }
}

TEST_F(Form, SidetoneCodeOneToTenSelectsItsFrequency) {
    // Codes 1 to 10 map to positions 0 to 9, and 0, 0x0B and 0x3F select nothing. 0x45 carries the
    // start-up marker of the file, which is ignored, so it selects the same entry as 0x05. The
    // 0x80 bit feeds only the paddle_only box, even when no frequency is selected.
    const struct {
        std::uint8_t sidetone;
        int position;
        bool paddle_only;
    } cases[] = {{0x00, -1, false}, {0x01, 0, false}, {0x05, 4, false}, {0x45, 4, false},
                 {0x0A, 9, false},  {0x0B, -1, false}, {0x3F, -1, false}, {0x85, 4, true}, {0x80, -1, true}};
    for (const auto& c : cases) {
        settings.keyer_defaults.sidetone = c.sidetone;
        open();
        EXPECT_EQ(form.sidetone, c.position) << int(c.sidetone);
        EXPECT_EQ(form.paddle_only, c.paddle_only) << int(c.sidetone);
    }
}

TEST_F(Form, NetworkModeChecksItsRadioAndEnablesTheAddressFields) {
    // The port is usable in each mode but 0. The host is usable for a client, and for a server
    // only with the override set; the override box itself is usable only for a server. A client
    // with a stored override therefore keeps its host enabled while the box is grey.
    const struct {
        std::uint32_t flags;
        bool off, client, server, address, port, override_box;
    } cases[] = {
        {0, true, false, false, false, false, false},
        {1, false, true, false, true, true, false},
        {2, false, false, true, false, true, true},
        {2 | net_address_override, false, false, true, true, true, true},
        {1 | net_address_override, false, true, false, true, true, false},
        {3, false, false, false, false, true, false},  // never written: no radio checked
    };
    for (const auto& c : cases) {
        settings.net_flags = c.flags;
        open();
        EXPECT_EQ(form.net_off, c.off) << c.flags;
        EXPECT_EQ(form.net_client, c.client) << c.flags;
        EXPECT_EQ(form.net_server, c.server) << c.flags;
        EXPECT_EQ(enabled(SetupField::host), c.address) << c.flags;
        EXPECT_EQ(enabled(SetupField::tcp_port), c.port) << c.flags;
        EXPECT_EQ(enabled(SetupField::address_override), c.override_box) << c.flags;
    }
}

TEST_F(Form, RoleSelectsItsEntryAndRemoteSideGreysTheKeyerOut) {
    // 0xC0 matches none of the three roles. The list then has no selection, and the keyer controls
    // stay usable, since only RemoteSide greys them.
    const struct {
        std::uint32_t role;
        int position;
    } roles[] = {{net_role_converse, 0}, {net_role_control_point, 1}, {net_role_remote_side, 2}, {0xC0, -1}};
    for (const auto& r : roles) {
        settings.net_flags = r.role;
        open();
        EXPECT_EQ(form.role, r.position) << r.role;
        const bool keyer_usable = r.role != net_role_remote_side;
        // Pot lock is left out because no keyer is attached in this test, which greys it under
        // each role.
        for (const SetupField id : keyer_fields)
            if (id != SetupField::pot_lock) EXPECT_EQ(enabled(id), keyer_usable) << r.role << " " << id;
        for (const SetupField id : local_keyer_controls) EXPECT_EQ(enabled(id), keyer_usable) << r.role << " " << id;
        EXPECT_TRUE(enabled(SetupField::role));
        EXPECT_TRUE(enabled(SetupField::open_at_startup));
    }
}

TEST_F(Form, LocalKeyerOffGreysThePortAndTheLocalPins) {
    settings.net_flags = net_local_keyer_off;
    open();
    EXPECT_FALSE(form.keyer_on);
    for (const SetupField id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    // The box that turned the local keyer off has to stay usable, or it could not be turned on
    // again. The remote pins do not depend on the local keyer.
    EXPECT_TRUE(enabled(SetupField::keyer_on));
    EXPECT_TRUE(enabled(SetupField::remote_port1));
}

TEST_F(Form, PotLockNeedsAnAttachedKeyer) {
    // Offline: the box keeps the console's check but is greyed, and the console lets go.
    station.pot_lock = 1;
    // Opening copies the station's pot lock into the box before it releases it, which is why the
    // box is still checked while the station reads 0.
    open();
    EXPECT_TRUE(form.pot_lock);
    EXPECT_FALSE(enabled(SetupField::pot_lock));
    EXPECT_EQ(station.pot_lock, 0u);

    station.keyer_online = 1;
    // Has to be set again, because the first open() cleared it.
    station.pot_lock = 1;
    open();
    EXPECT_TRUE(form.pot_lock);
    EXPECT_TRUE(enabled(SetupField::pot_lock));
    EXPECT_EQ(station.pot_lock, 1u);

    station.pot_lock = 0;
    open();
    EXPECT_FALSE(form.pot_lock);
}

TEST_F(Form, OpeningStopsAPlayingMessage) {
    message_state.playing = 4;
    open();
    EXPECT_EQ(message_state.playing, 0);
}

// The form keeps the position in the port list: with 1 and 3 listed, port 3 is position 1. A
// configured port that is not listed gives -1, which Done reads as "keep the configured port".
TEST_F(Form, TheConfiguredPortIsSelectedWhenListed) {
    settings.com_port = 3;
    setup_ports_add(1);
    setup_ports_add(3);
    open();
    EXPECT_EQ(form.com_port, 1);

    settings.com_port = 2;  // missing
    // Empties the list first; adding to the old one would leave the entries from the first half in
    // it.
    setup_ports_clear();
    setup_ports_add(1);
    setup_ports_add(3);
    open();
    EXPECT_EQ(form.com_port, -1);
}

// The radio handlers set fixed states, whatever the boxes show now.
TEST_F(Form, NetworkRadiosSetTheAddressControls) {
    const struct {
        SetupField radio;
        bool address, port, keyer_on, com_port, override_box;
    } cases[] = {
        {SetupField::net_off, false, false, true, true, false},
        {SetupField::net_client, true, true, true, true, false},
        {SetupField::net_server, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        // Each radio is tried with all the watched controls off and then on. A handler that
        // toggled, or that skipped a control, would pass with one start and fail with the other.
        for (const bool start : {false, true}) {
            open();
            // Both boxes are set against the expected result. The client row wants the port list
            // enabled although keyer_on is clear, and the server row wants the host greyed
            // although the override is checked, so a handler that consulted the boxes would fail.
            form.keyer_on = false;
            form.address_override = true;
            for (const SetupField id : {SetupField::host, SetupField::tcp_port, SetupField::keyer_on, SetupField::com_port,
                                 SetupField::address_override, SetupField::local_ptt})
                setup_enabled(form, id) = start;
            // The radio flags in the form are not changed here; the handler goes by the control it
            // is told about.
            setup_control_changed(form, c.radio);
            EXPECT_EQ(enabled(SetupField::host), c.address) << c.radio;
            EXPECT_EQ(enabled(SetupField::tcp_port), c.port) << c.radio;
            EXPECT_EQ(enabled(SetupField::keyer_on), c.keyer_on) << c.radio;
            EXPECT_EQ(enabled(SetupField::com_port), c.com_port) << c.radio;
            EXPECT_EQ(enabled(SetupField::address_override), c.override_box) << c.radio;
            EXPECT_EQ(enabled(SetupField::local_ptt), start) << "radios leave the pins alone";
        }
    }
}

TEST_F(Form, OnAndOverrideBoxesEnableWhatTheyGovern) {
    open();
    form.keyer_on = false;
    // The box gets its new value first and the handler is called afterwards, since the handler
    // reads the box to decide.
    setup_control_changed(form, SetupField::keyer_on);
    for (const SetupField id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    form.keyer_on = true;
    setup_control_changed(form, SetupField::keyer_on);
    for (const SetupField id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;

    form.address_override = true;
    setup_control_changed(form, SetupField::address_override);
    // The network is off in this form, yet the host becomes usable: the override handler follows
    // its box alone and not the mode.
    EXPECT_TRUE(enabled(SetupField::host));
    form.address_override = false;
    setup_control_changed(form, SetupField::address_override);
    EXPECT_FALSE(enabled(SetupField::host));
}

TEST_F(Form, RoleChangesGreyAndRestoreTheKeyerFields) {
    settings.net_flags = net_mode_client;
    open();
    // Gives these controls a state that no handler would produce, derived from the field number so
    // that the later check can work it out again without a saved copy.
    for (const SetupField id : never_keyer_fields) setup_enabled(form, id) = static_cast<int>(id) % 2 == 0;
    form.role = 2;  // RemoteSide
    setup_control_changed(form, SetupField::role);
    for (const SetupField id : keyer_fields) EXPECT_FALSE(enabled(id)) << id;
    for (const SetupField id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    for (const SetupField id : never_keyer_fields) EXPECT_EQ(enabled(id), static_cast<int>(id) % 2 == 0) << "left alone: " << id;

    form.role = 0;  // Converse, "On" checked
    setup_control_changed(form, SetupField::role);
    // This includes pot lock, although no keyer was attached: the role handler restores the whole
    // group, while opening the form also looks at the keyer.
    for (const SetupField id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const SetupField id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;

    form.role = 2;
    setup_control_changed(form, SetupField::role);
    // Cleared without telling the handler, so the role change that follows has to read the box
    // itself to keep the local controls grey.
    form.keyer_on = false;  // ControlPoint with "On" clear: the local controls stay grey
    form.role = 1;
    setup_control_changed(form, SetupField::role);
    for (const SetupField id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const SetupField id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
}

// Needs no station, as the reader works on the text alone. Spaces around the number are accepted,
// while a sign, an inner space or a stray letter makes the whole text 0, so a caller cannot tell
// bad text from a typed 0. Too large a number stops at 4294967295; if it wrapped, 4294967296 would
// become 0 and could pass a check that has only an upper limit.
TEST(SetupNumber, ReadsUnsignedDecimalsAndNothingElse) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"", 0},           {"42", 42},        {" 42 ", 42},       {"007", 7},
        {"4x", 0},         {"x4", 0},         {"-5", 0},          {"+5", 0},
        {"4 2", 0},        {"4294967295", 4294967295u},           {"4294967296", 4294967295u},
        {"99999999999999999999999999", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(setup_read_number(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
