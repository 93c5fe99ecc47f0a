#include "setup_fixture.h"

#include <initializer_list>

namespace {

using Form = SetupTest;

const int keyer_fields[] = {
    IDC_SETUP_RATIO,        IDC_SETUP_COMP,         IDC_SETUP_FIRST_EXT,     IDC_SETUP_SAMPLE,
    IDC_SETUP_WEIGHT,       IDC_SETUP_LEAD_IN,      IDC_SETUP_TAIL,          IDC_SETUP_FARNS,
    IDC_SETUP_SWAP,         IDC_SETUP_AUTOSPACE,    IDC_SETUP_CT_SPACING,    IDC_SETUP_PADDLE_DOG,
    IDC_SETUP_PADDLE_ECHO,  IDC_SETUP_SERIAL_ECHO,  IDC_SETUP_REMOTE_PTT,    IDC_SETUP_REMOTE_TONE,
    IDC_SETUP_KEYER_ON,     IDC_SETUP_LETTER_PADDLE, IDC_SETUP_MAX_WPM,      IDC_SETUP_MIN_WPM,
    IDC_SETUP_POT_LOCK,     IDC_SETUP_PADDLE_ONLY,  IDC_SETUP_SIDETONE,      IDC_SETUP_PADDLE_HANG,
    IDC_SETUP_CW_MODE,      IDC_SETUP_REMOTE_PORT1, IDC_SETUP_REMOTE_PORT2,
};
const int local_keyer_controls[] = {IDC_SETUP_COM_PORT, IDC_SETUP_LOCAL_PORT1, IDC_SETUP_LOCAL_PORT2,
                                    IDC_SETUP_LOCAL_PTT, IDC_SETUP_LOCAL_TONE};
const int never_keyer_fields[] = {IDC_SETUP_OPEN_AT_STARTUP, IDC_SETUP_NET_OFF,  IDC_SETUP_NET_CLIENT,
                                  IDC_SETUP_NET_SERVER,      IDC_SETUP_ADDRESS,  IDC_SETUP_PORT,
                                  IDC_SETUP_ADDRESS_OVERRIDE, IDC_SETUP_ROLE,    IDC_SETUP_DONE};

TEST_F(Form, DefaultSettingsShowEveryValue) {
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
    EXPECT_STREQ(form.max_wpm, "25");
    EXPECT_STREQ(form.min_wpm, "5");
    EXPECT_STREQ(form.host, "");
    EXPECT_STREQ(form.tcp_port, "3890");
    EXPECT_EQ(form.cw_mode, 1);  // Iambic B
    EXPECT_EQ(form.paddle_hang, 0);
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
    for (const int id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const int id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;
    // Network off: nothing to address.
    EXPECT_FALSE(enabled(IDC_SETUP_ADDRESS));
    EXPECT_FALSE(enabled(IDC_SETUP_PORT));
    EXPECT_FALSE(enabled(IDC_SETUP_ADDRESS_OVERRIDE));
}

TEST_F(Form, EveryStoredBitReachesItsControl) {
    KeyerDefaults& k = settings.keyer_defaults;
    k = {.mode_register = 0xCF, .speed_wpm = 20, .sidetone = 0x8A, .weight = 200, .lead_in = 7, .tail = 8,
         .min_wpm = 250, .wpm_range = 250, .first_extension = 9, .key_comp = 11, .farnsworth_wpm = 12,
         .paddle_switchpoint = 13, .dit_dah_ratio = 14, .pin_config = 0x3F, .spare = 0};
    settings.remote_pin_config = 0xFFFFFF09;  // port2 and PTT
    settings.net_flags = net_letter_paddle | net_address_override | 0x100;
    settings.open_at_startup = 1;
    std::memset(settings.host, 'h', sizeof settings.host);  // a field without its zero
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
        EXPECT_EQ(enabled(IDC_SETUP_ADDRESS), c.address) << c.flags;
        EXPECT_EQ(enabled(IDC_SETUP_PORT), c.port) << c.flags;
        EXPECT_EQ(enabled(IDC_SETUP_ADDRESS_OVERRIDE), c.override_box) << c.flags;
    }
}

TEST_F(Form, RoleSelectsItsEntryAndRemoteSideGreysTheKeyerOut) {
    const struct {
        std::uint32_t role;
        int position;
    } roles[] = {{net_role_converse, 0}, {net_role_control_point, 1}, {net_role_remote_side, 2}, {0xC0, -1}};
    for (const auto& r : roles) {
        settings.net_flags = r.role;
        open();
        EXPECT_EQ(form.role, r.position) << r.role;
        const bool keyer_usable = r.role != net_role_remote_side;
        for (const int id : keyer_fields)
            if (id != IDC_SETUP_POT_LOCK) EXPECT_EQ(enabled(id), keyer_usable) << r.role << " " << id;
        for (const int id : local_keyer_controls) EXPECT_EQ(enabled(id), keyer_usable) << r.role << " " << id;
        EXPECT_TRUE(enabled(IDC_SETUP_ROLE));
        EXPECT_TRUE(enabled(IDC_SETUP_OPEN_AT_STARTUP));
    }
}

TEST_F(Form, LocalKeyerOffGreysThePortAndTheLocalPins) {
    settings.net_flags = net_local_keyer_off;
    open();
    EXPECT_FALSE(form.keyer_on);
    for (const int id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(IDC_SETUP_KEYER_ON));
    EXPECT_TRUE(enabled(IDC_SETUP_REMOTE_PORT1));
}

TEST_F(Form, PotLockNeedsAnAttachedKeyer) {
    // Offline: the box keeps the console's check but is greyed, and the console lets go.
    station.pot_lock = 1;
    open();
    EXPECT_TRUE(form.pot_lock);
    EXPECT_FALSE(enabled(IDC_SETUP_POT_LOCK));
    EXPECT_EQ(station.pot_lock, 0u);

    station.keyer_online = 1;
    station.pot_lock = 1;
    open();
    EXPECT_TRUE(form.pot_lock);
    EXPECT_TRUE(enabled(IDC_SETUP_POT_LOCK));
    EXPECT_EQ(station.pot_lock, 1u);

    station.pot_lock = 0;
    open();
    EXPECT_FALSE(form.pot_lock);
}

TEST_F(Form, OpeningStopsAPlayingMessage) {
    playing_message = 4;
    open();
    EXPECT_EQ(playing_message, 0);
}

TEST_F(Form, TheConfiguredPortIsSelectedWhenListed) {
    settings.com_port = 3;
    setup_ports_add(1);
    setup_ports_add(3);
    open();
    EXPECT_EQ(form.com_port, 1);

    settings.com_port = 2;  // missing
    setup_ports_clear();
    setup_ports_add(1);
    setup_ports_add(3);
    open();
    EXPECT_EQ(form.com_port, -1);
}

// The radio handlers set fixed states, whatever the boxes show now.
TEST_F(Form, NetworkRadiosSetTheAddressControls) {
    const struct {
        int radio;
        bool address, port, keyer_on, com_port, override_box;
    } cases[] = {
        {IDC_SETUP_NET_OFF, false, false, true, true, false},
        {IDC_SETUP_NET_CLIENT, true, true, true, true, false},
        {IDC_SETUP_NET_SERVER, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        for (const bool start : {false, true}) {
            open();
            form.keyer_on = false;
            form.address_override = true;
            for (const int id : {IDC_SETUP_ADDRESS, IDC_SETUP_PORT, IDC_SETUP_KEYER_ON, IDC_SETUP_COM_PORT,
                                 IDC_SETUP_ADDRESS_OVERRIDE, IDC_SETUP_LOCAL_PTT})
                setup_enabled(form, id) = start;
            setup_control_changed(form, c.radio);
            EXPECT_EQ(enabled(IDC_SETUP_ADDRESS), c.address) << c.radio;
            EXPECT_EQ(enabled(IDC_SETUP_PORT), c.port) << c.radio;
            EXPECT_EQ(enabled(IDC_SETUP_KEYER_ON), c.keyer_on) << c.radio;
            EXPECT_EQ(enabled(IDC_SETUP_COM_PORT), c.com_port) << c.radio;
            EXPECT_EQ(enabled(IDC_SETUP_ADDRESS_OVERRIDE), c.override_box) << c.radio;
            EXPECT_EQ(enabled(IDC_SETUP_LOCAL_PTT), start) << "radios leave the pins alone";
        }
    }
}

TEST_F(Form, OnAndOverrideBoxesEnableWhatTheyGovern) {
    open();
    form.keyer_on = false;
    setup_control_changed(form, IDC_SETUP_KEYER_ON);
    for (const int id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    form.keyer_on = true;
    setup_control_changed(form, IDC_SETUP_KEYER_ON);
    for (const int id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;

    form.address_override = true;
    setup_control_changed(form, IDC_SETUP_ADDRESS_OVERRIDE);
    EXPECT_TRUE(enabled(IDC_SETUP_ADDRESS));
    form.address_override = false;
    setup_control_changed(form, IDC_SETUP_ADDRESS_OVERRIDE);
    EXPECT_FALSE(enabled(IDC_SETUP_ADDRESS));
}

TEST_F(Form, RoleChangesGreyAndRestoreTheKeyerFields) {
    settings.net_flags = net_mode_client;
    open();
    for (const int id : never_keyer_fields) setup_enabled(form, id) = id % 2 == 0;
    form.role = 2;  // RemoteSide
    setup_control_changed(form, IDC_SETUP_ROLE);
    for (const int id : keyer_fields) EXPECT_FALSE(enabled(id)) << id;
    for (const int id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
    for (const int id : never_keyer_fields) EXPECT_EQ(enabled(id), id % 2 == 0) << "left alone: " << id;

    form.role = 0;  // Converse, "On" checked
    setup_control_changed(form, IDC_SETUP_ROLE);
    for (const int id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const int id : local_keyer_controls) EXPECT_TRUE(enabled(id)) << id;

    form.role = 2;
    setup_control_changed(form, IDC_SETUP_ROLE);
    form.keyer_on = false;  // ControlPoint with "On" clear: the local controls stay grey
    form.role = 1;
    setup_control_changed(form, IDC_SETUP_ROLE);
    for (const int id : keyer_fields) EXPECT_TRUE(enabled(id)) << id;
    for (const int id : local_keyer_controls) EXPECT_FALSE(enabled(id)) << id;
}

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
