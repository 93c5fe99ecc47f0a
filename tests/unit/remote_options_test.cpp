// The command line of lonvar-remote.
#include "linux/remote_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    RemoteOptions options;
    std::string error;
};

// Puts the program name in first place, as in a real argv, so the cases list only what a user
// types after it. No null pointer follows the last entry, so the parser has to go by the count.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "lonvar-remote");
    Parsed parsed;
    parsed.ok = remote_parse_options(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

TEST(RemoteOptions, PortAloneTakesTheDefaultConfigAndAllowsEveryone) {
    const Parsed p = parse({"--port", "/dev/ttyUSB0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.port_device, "/dev/ttyUSB0");
    EXPECT_EQ(p.options.config_path, "lonvar.cfg");
    EXPECT_TRUE(p.options.allow.empty());
    EXPECT_FALSE(p.options.help);
    EXPECT_FALSE(p.options.version);
}

// Both forms may be mixed on one command line, and --allow may be repeated: its rules pile up in
// the order given, where a second --port or --config is an error.
TEST(RemoteOptions, ValuesComeSeparateOrAfterAnEqualsSign) {
    const Parsed p = parse({"--config=/etc/lonvar/remote.cfg", "--port=/dev/pts/3", "--allow", "10.0.0.0/8",
                            "--allow=192.168.1.20"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.config_path, "/etc/lonvar/remote.cfg");
    EXPECT_EQ(p.options.port_device, "/dev/pts/3");
    ASSERT_EQ(p.options.allow.size(), 2u);
    // The mask has one bit set for each bit of the prefix, from the top down: /8 gives 0xFF000000.
    // An address without a prefix counts as /32, so all 32 bits are set.
    EXPECT_EQ(p.options.allow[0].mask, 0xFF000000u);
    EXPECT_EQ(p.options.allow[1].mask, 0xFFFFFFFFu);
}

// A line without --port is otherwise refused, so ok being true for --version alone shows that the
// check for the device is skipped.
TEST(RemoteOptions, HelpAndVersionNeedNoPort) {
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    const Parsed v = parse({"--version"});
    ASSERT_TRUE(v.ok);
    EXPECT_TRUE(v.options.version);
}

TEST(RemoteOptions, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // A --port at the very end lacks its value, while --port= has an empty one, and the two get
    // different messages. --portable has to be unknown as a whole and not be taken for --port with
    // something behind it.
    const Case cases[] = {
        {{}, "--port DEVICE is required"},
        {{"--config", "x.cfg"}, "--port DEVICE is required"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "/dev/a", "--config"}, "--config needs a value"},
        {{"--port="}, "--port needs a device"},
        {{"--port", "/dev/a", "--port", "/dev/b"}, "--port given twice"},
        {{"--port", "/dev/a", "--config", "a", "--config", "b"}, "--config given twice"},
        {{"--port", "/dev/a", "--allow", "localhost"}, "--allow localhost: not an IPv4 address"},
        {{"--port", "/dev/a", "--allow", "10.0.0.1/33"}, "--allow 10.0.0.1/33: not an IPv4 address"},
        {{"--port", "/dev/a", "--verbose"}, "unknown option: --verbose"},
        {{"--port", "/dev/a", "extra"}, "unknown option: extra"},
        {{"--portable", "/dev/a"}, "unknown option: --portable"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        // Searching backwards from position 0 can only match at the start, so this tests a prefix:
        // the message may go on after the expected words, but it has to stay on one line.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << "got: " << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(RemoteOptions, UsageNamesEveryOption) {
    const std::string usage = remote_usage();
    for (const char* option : {"--port", "--config", "--allow", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
