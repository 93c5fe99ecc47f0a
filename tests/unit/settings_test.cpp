#include "app/console_state.h"
#include "fakes/config_file_posix.h"
#include "fakes/fake_window.h"
#include "settings/settings.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using Bytes = std::vector<std::uint8_t>;

class SettingsFile : public ::testing::Test {
protected:
    TestFolder folder;
    std::string config = folder.file("lonvar.cfg");

    void SetUp() override {
        std::memset(&settings, 0, sizeof settings);
        std::snprintf(console.config_path, sizeof console.config_path, "%s", config.c_str());
        config_file_faults = {};
        fake_window.reset();
    }

    static Bytes defaults_image() {
        Bytes image(1832, 0);
        const Bytes head = {0xA3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0,
                            0x00, 0x10, 0x05, 0x32, 0x00, 0x00, 0x05, 0x14,
                            0x00, 0x00, 0x00, 0x32, 0x32, 0x06, 0x00};
        std::copy(head.begin(), head.end(), image.begin());
        image[292] = 0x32;
        image[293] = 0x0F;
        return image;
    }
};

TEST_F(SettingsFile, FirstRunWritesTheDefaultImage) {
    EXPECT_EQ(settings_load(), 1);
    EXPECT_EQ(read_bytes(config), defaults_image());
    EXPECT_TRUE(fake_window.shown_boxes().empty());
}

TEST_F(SettingsFile, ForeignOrEmptyFileIsReplacedByDefaults) {
    for (const Bytes& foreign : {Bytes{}, Bytes{0xA4, 0, 0, 0, 9, 9}, Bytes(1832, 0x55)}) {
        write_bytes(config, foreign);
        std::memset(&settings, 0, sizeof settings);
        EXPECT_EQ(settings_load(), 1);

        // Defaults set every field; the pad byte and the message texts beyond their
        // first (terminating) byte keep what the record held.
        Bytes expected = defaults_image();
        for (std::size_t i = 0; i < foreign.size(); ++i) {
            const bool message_tail = i >= 296 && (i - 296) % 256 != 0;
            if (i == 31 || message_tail) expected[i] = foreign[i];
        }
        EXPECT_EQ(read_bytes(config), expected) << "from a file of " << foreign.size() << " bytes";
    }
}

TEST_F(SettingsFile, ShortFileFillsOnlyTheFrontOfTheRecord) {
    Bytes short_file = defaults_image();
    short_file.resize(100);
    short_file[4] = 7;  // com_port
    write_bytes(config, short_file);
    std::memset(&settings, 0, sizeof settings);
    std::strcpy(settings.messages[0], "KEPT");  // the tail keeps what the record held

    EXPECT_EQ(settings_load(), 1);
    EXPECT_EQ(settings.com_port, 7u);
    EXPECT_STREQ(settings.messages[0], "KEPT");
    EXPECT_EQ(read_bytes(config), short_file) << "an accepted file is not rewritten";
}

TEST_F(SettingsFile, ReadFailureShowsItsBoxAndTouchesNothing) {
    const Bytes original(1832, 0x11);
    write_bytes(config, original);
    config_file_faults.read_fails = true;
    settings.com_port = 1234;

    EXPECT_EQ(settings_load(), 0);
    const auto boxes = fake_window.shown_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Read config file failed.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, BoxOwner::main_window);
    EXPECT_EQ(read_bytes(config), original);
}

TEST_F(SettingsFile, StartupMarkerIsInTheFileButNotInMemory) {
    settings_defaults();
    settings.open_at_startup = 1;
    EXPECT_EQ(settings_save(), 1);
    EXPECT_EQ(read_bytes(config)[18], 0x45);
    EXPECT_EQ(settings.keyer_defaults.sidetone, 0x05);

    // Loading such a file keeps the marker in memory until the next save.
    std::memset(&settings, 0, sizeof settings);
    settings_load();
    EXPECT_EQ(settings.keyer_defaults.sidetone, 0x45);
    settings_save();
    EXPECT_EQ(settings.keyer_defaults.sidetone, 0x05);
    EXPECT_EQ(read_bytes(config)[18], 0x45);

    settings.open_at_startup = 0;
    settings_save();
    EXPECT_EQ(read_bytes(config)[18], 0x05);
}

TEST_F(SettingsFile, FailedSavesSayso_AndKeepTheFileThatWasThere) {
    settings_defaults();
    settings_save();
    const Bytes before = read_bytes(config);
    settings.com_port = 9;
    settings.open_at_startup = 1;

    struct Case {
        const char* name;
        bool read_only;
        bool write_fails;
    };
    for (const Case& c : {Case{"read-only file", true, false}, Case{"torn write", false, true}}) {
        fake_window.reset();
        config_file_faults.write_fails = c.write_fails;
        std::filesystem::permissions(config, c.read_only ? std::filesystem::perms::owner_read
                                                         : std::filesystem::perms::owner_all);
        EXPECT_EQ(settings_save(), 0) << c.name;
        const auto boxes = fake_window.shown_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, "Save State Failed.");
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].owner, BoxOwner::none);
        EXPECT_EQ(read_bytes(config), before) << c.name;
        EXPECT_EQ(settings.keyer_defaults.sidetone & 0x40, 0) << "marker cleared even when the save failed";
        EXPECT_FALSE(std::filesystem::exists(config + ".new")) << c.name;
    }
}

TEST_F(SettingsFile, MessageTextsSitAtTheirOffsets) {
    settings_defaults();
    const std::string longest(255, 'Q');
    std::memcpy(settings.messages[5], longest.c_str(), 256);
    std::strcpy(settings.messages[1], "CQ TEST");
    settings_save();
    const Bytes image = read_bytes(config);
    EXPECT_EQ(image[296 + 256 * 5 + 254], 'Q');
    EXPECT_EQ(image[296 + 256 * 5 + 255], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[296 + 256]), 7), "CQ TEST");
}

TEST_F(SettingsFile, TextWithoutTerminatorIsReadWithinItsField) {
    Bytes image = defaults_image();
    std::fill(image.begin() + 36, image.begin() + 292, 'H');   // host, no zero
    std::fill(image.begin() + 296, image.begin() + 552, 'M');  // message 1, no zero
    write_bytes(config, image);
    settings_load();
    EXPECT_EQ(settings_text(settings.host), std::string(256, 'H'));
    EXPECT_EQ(settings_text(settings.messages[0]), std::string(256, 'M'));
    EXPECT_EQ(settings.tcp_port, 3890u);
}

}  // namespace
