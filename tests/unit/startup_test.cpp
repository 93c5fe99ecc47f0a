/*
 * Checks the start-up rules on plain numbers and strings: which Windows versions are accepted,
 * where the config file lies, what a running instance is called and how the About line reads.
 * Results go into buffers the caller owns. The instance name is derived from a config path of the
 * kind config_path_from_exe builds, so the two rules together decide which programs count as the
 * same one.
 */
#include "windows/rules/startup_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionGate, NamesEverySupportedVersionAndRefusesTheRest) {
    struct Case {
        unsigned major, minor;
        const char* name;  // nullptr: refused
    };
    const Case cases[] = {
        {5, 0, "Windows 2000"}, {5, 1, "Windows XP"},    {5, 2, "WinServer 2003"},
        {5, 3, "Win5 Variant"}, {6, 0, "Windows Vista"}, {6, 1, "Win7"},
        {6, 2, "Win8.0"},       {6, 3, "Win8.1"},        {6, 4, "Win8+"},
        {4, 0, nullptr},        {10, 0, nullptr},        {7, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starting from "stale" proves that a refusal empties the buffer: for 4.0 the name must
        // come back as "", not as the old text.
        char name[16] = "stale";
        EXPECT_EQ(os_name_for(c.major, c.minor, name), c.name != nullptr) << c.major << "." << c.minor;
        EXPECT_EQ(std::string(name), c.name ? c.name : "") << c.major << "." << c.minor;
    }
}

TEST(ConfigPath, ReplacesTheExtensionOfTheFileNameOnly) {
    struct Case {
        const char* exe;
        const char* config;
    };
    // Only a dot after the last backslash starts an extension: C:\Ham.Radio\lonvar gains .cfg at
    // its end, and my.keyer.exe loses just .exe.
    const Case cases[] = {
        {"C:\\Ham\\Keyer.exe", "C:\\Ham\\Keyer.cfg"},
        {"C:\\Ham\\lonvar.EXE", "C:\\Ham\\lonvar.cfg"},
        {"C:\\Ham.Radio\\lonvar", "C:\\Ham.Radio\\lonvar.cfg"},
        {"C:\\Ham\\my.keyer.exe", "C:\\Ham\\my.keyer.cfg"},
    };
    for (const Case& c : cases) {
        char out[260];
        ASSERT_TRUE(config_path_from_exe(c.exe, out, sizeof out)) << c.exe;
        EXPECT_STREQ(out, c.config);
    }
}

TEST(ConfigPath, RefusesAPathThatDoesNotFit) {
    const std::string exe = "C:\\" + std::string(200, 'x') + "\\lonvar.exe";  // 214 characters
    char out[260];
    EXPECT_TRUE(config_path_from_exe(exe.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), exe.substr(0, exe.size() - 3) + "cfg");
    // The .cfg path is 214 characters too and needs 215 bytes with its terminator, so this buffer
    // is one byte short.
    char small[214];
    EXPECT_FALSE(config_path_from_exe(exe.c_str(), small, sizeof small));
}

// One program per config file: the same file however its path is spelled, another
// file (another folder, another exe name) another name.
TEST(SingleInstance, OneNamePerConfigFileAsWindowsComparesPaths) {
    auto name = [](const char* path) {
        char out[64];
        single_instance_name(path, out, sizeof out);
        return std::string(out);
    };
    const std::string ham = name("C:\\Ham\\lonvar.cfg");
    EXPECT_EQ(ham.rfind("Local\\Lonvar-", 0), 0u) << ham;
    EXPECT_EQ(ham.size(), std::string("Local\\Lonvar-").size() + 16);
    EXPECT_EQ(ham.find('\\', 6), std::string::npos) << "no backslash after the namespace";
    EXPECT_EQ(name("c:\\HAM\\LONVAR.CFG"), ham);
    EXPECT_EQ(name("C:/Ham/lonvar.cfg"), ham);
    for (const char* other : {"C:\\Ham2\\lonvar.cfg", "C:\\Ham\\keyer.cfg", "D:\\Ham\\lonvar.cfg"})
        EXPECT_NE(name(other), ham) << other;
}

TEST(AboutBox, VersionLineCarriesTheBuildTimeAndDate) {
    char line[64];
    // The date pads a one-digit day with a space, as __DATE__ does, and the line must keep both
    // spaces.
    about_version_line("09:07:03", "Mar  5 2026", line, sizeof line);
    EXPECT_STREQ(line, "Ver 1.5, Built 09:07:03, Mar  5 2026 ");
}

}  // namespace
