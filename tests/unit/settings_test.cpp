#include "station_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class SettingsFile : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        std::memset(&settings, 0, sizeof settings);  // what a load finds must come from the file
    }

    std::string kept = config + ".bad";

    bool exists(const std::string& path) const { return std::filesystem::exists(path); }

    // Nothing but these files in the folder (no temporary left behind).
    void expect_files(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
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
    for (const Bytes& foreign : {Bytes{}, Bytes{0xA4, 0, 0, 0, 9, 9}, Bytes(1832, 0x55), Bytes(5000, 0x66)}) {
        std::filesystem::remove(kept);
        write_bytes(config, foreign);
        std::memset(&settings, 0, sizeof settings);
        EXPECT_EQ(settings_load(), 1);

        // Defaults set every field; the pad byte and the message texts beyond their
        // first (terminating) byte keep what the record held.
        Bytes expected = defaults_image();
        for (std::size_t i = 0; i < foreign.size() && i < expected.size(); ++i) {
            const bool message_tail = i >= 296 && (i - 296) % 256 != 0;
            if (i == 31 || message_tail) expected[i] = foreign[i];
        }
        EXPECT_EQ(read_bytes(config), expected) << "from a file of " << foreign.size() << " bytes";
        EXPECT_TRUE(fake_window.shown_boxes().empty());
    }
}

// The old bytes, all of them, are kept beside the config file before the defaults
// replace it, and a copy kept earlier gives way to the newer one.
TEST_F(SettingsFile, AForeignFileIsKeptBesideItAsBad) {
    const Bytes older(40, 0x77);
    const Bytes signature_162 = [] {
        Bytes image = defaults_image();
        image[0] = 162;
        image[296] = 'C';  // a stored message, which the defaults would lose
        return image;
    }();
    for (const Bytes& foreign : {signature_162, Bytes{0xA2, 0, 0}, Bytes(5000, 0x66)}) {
        write_bytes(kept, older);
        write_bytes(config, foreign);
        EXPECT_EQ(settings_load(), 1);
        EXPECT_EQ(read_bytes(kept), foreign) << foreign.size() << " bytes";
        EXPECT_EQ(read_bytes(config)[0], 163);
        EXPECT_TRUE(fake_window.shown_boxes().empty());
        expect_files({"lonvar.cfg", "lonvar.cfg.bad"});
    }
}

// An empty file holds nothing to keep: a copy would only replace an older one.
TEST_F(SettingsFile, AnEmptyFileLeavesAnOlderCopyAlone) {
    const Bytes older(40, 0x77);
    write_bytes(kept, older);
    write_bytes(config, {});
    EXPECT_EQ(settings_load(), 1);
    EXPECT_EQ(read_bytes(kept), older);
    EXPECT_EQ(read_bytes(config), defaults_image());

    std::filesystem::remove(kept);
    write_bytes(config, {});
    EXPECT_EQ(settings_load(), 1);
    expect_files({"lonvar.cfg"});
}

// When no copy can be kept, the foreign file is not saved over: the program runs on the
// defaults in memory, and each later save tries again to keep it before writing.
TEST_F(SettingsFile, AForeignFileThatCannotBeKeptIsNotOverwritten) {
    struct Case {
        const char* name;
        bool keep_fails;          // a full disk, say
        bool folder_in_the_way;   // a folder named lonvar.cfg.bad
        const char* reason;
    };
    for (const Case& c : {Case{"no room for the copy", true, false, "No space left on device"},
                          Case{"a folder in the way", false, true, "Is a directory"}}) {
        std::filesystem::remove_all(kept);
        fake_window.reset();
        Bytes foreign = defaults_image();
        foreign[0] = 162;
        write_bytes(config, foreign);
        config_file_faults.keep_fails = c.keep_fails;
        if (c.folder_in_the_way) std::filesystem::create_directory(kept);
        std::memset(&settings, 0, sizeof settings);

        EXPECT_EQ(settings_load(), 1) << c.name;
        EXPECT_EQ(settings.signature, 163u) << c.name << ": the defaults, in memory";
        EXPECT_EQ(settings.keyer_defaults.speed_wpm, 16) << c.name;
        EXPECT_EQ(read_bytes(config), foreign) << c.name;
        auto boxes = fake_window.shown_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].owner, BoxOwner::main_window);
        EXPECT_NE(boxes[0].text.find(config + "\n"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(kept + "\n"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(settings_state.file_unkept) << c.name;

        // A later save (Close, Done, the message editor) still cannot keep it: it says so
        // and writes nothing.
        fake_window.reset();
        settings.com_port = 9;
        EXPECT_EQ(settings_save(), 0) << c.name;
        boxes = fake_window.shown_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].owner, BoxOwner::none);
        EXPECT_NE(boxes[0].text.find(kept), std::string::npos) << boxes[0].text;
        EXPECT_EQ(read_bytes(config), foreign) << c.name;

        // Once a copy can be made, the save keeps it first and then writes.
        config_file_faults.keep_fails = false;
        std::filesystem::remove_all(kept);
        fake_window.reset();
        EXPECT_EQ(settings_save(), 1) << c.name;
        EXPECT_TRUE(fake_window.shown_boxes().empty()) << c.name;
        EXPECT_EQ(read_bytes(kept), foreign) << c.name;
        EXPECT_EQ(read_bytes(config)[4], 9) << c.name;
        EXPECT_FALSE(settings_state.file_unkept) << c.name;
        expect_files({"lonvar.cfg", "lonvar.cfg.bad"});
    }
}

TEST_F(SettingsFile, AnUnkeptFileThatIsGoneMeanwhileIsSimplySaved) {
    Bytes foreign(100, 0x55);
    write_bytes(config, foreign);
    config_file_faults.keep_fails = true;
    settings_load();
    ASSERT_TRUE(settings_state.file_unkept);

    std::filesystem::remove(config);  // the operator moved it away
    fake_window.reset();
    EXPECT_EQ(settings_save(), 1);
    EXPECT_TRUE(fake_window.shown_boxes().empty());
    const Bytes saved = read_bytes(config);
    ASSERT_EQ(saved.size(), 1832u);
    EXPECT_EQ(saved[0], 163);
    expect_files({"lonvar.cfg"});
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
    expect_files({"lonvar.cfg"});
}

// Only a file that is not there gets the defaults. One that is there but cannot be opened
// or read may hold the operator's settings and messages: the program is told to end,
// after a box that names the file and the system's reason, and nothing is written.
TEST_F(SettingsFile, AFileThatCannotBeOpenedOrReadEndsTheProgramUntouched) {
    struct Case {
        const char* name;
        int open_error;
        bool read_fails;
        bool folder;
        const char* headline;
        const char* reason;
    };
    for (const Case& c : {Case{"held by another program", EBUSY, false, false, "Open config file failed.",
                               "Device or resource busy"},
                          Case{"access denied", EACCES, false, false, "Open config file failed.", "Permission denied"},
                          Case{"a folder by that name", 0, false, true, "Open config file failed.", "Is a directory"},
                          Case{"the read fails", 0, true, false, "Read config file failed.", "Input/output error"}}) {
        std::filesystem::remove_all(config);
        fake_window.reset();
        const Bytes original(1832, 0x11);
        if (c.folder)
            std::filesystem::create_directory(config);
        else
            write_bytes(config, original);
        config_file_faults.open_error = c.open_error;
        config_file_faults.read_fails = c.read_fails;

        EXPECT_EQ(settings_load(), settings_load_refused) << c.name;
        const auto boxes = fake_window.shown_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].owner, BoxOwner::main_window);
        EXPECT_EQ(boxes[0].text, std::string(c.headline) + "\n" + config + "\n" + c.reason +
                                     "\n\nLonvar ends and leaves the file as it is.");
        if (c.folder)
            EXPECT_TRUE(std::filesystem::is_directory(config)) << c.name;
        else
            EXPECT_EQ(read_bytes(config), original) << c.name;
        expect_files({"lonvar.cfg"});
    }
}

TEST_F(SettingsFile, AMissingFileGetsTheDefaultsEvenWithAnOldCopyBesideIt) {
    const Bytes older(40, 0x77);
    write_bytes(kept, older);
    EXPECT_EQ(settings_load(), 1);
    EXPECT_EQ(read_bytes(config), defaults_image());
    EXPECT_EQ(read_bytes(kept), older);
    EXPECT_TRUE(fake_window.shown_boxes().empty());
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
