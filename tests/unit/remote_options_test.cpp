// The command line of lonvar-remote.
#include "linux/rules/remote_options.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    RemoteOptions options;
    std::string error;
};

// Takes the arguments by value, so putting the program name in front leaves the caller's list
// alone. The name fills index 0, as in main's argv, and the first real argument is at index 1. The
// result is returned whatever ok says, so that tests can look at the error, or at options of a
// line that failed.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "lonvar-remote");
    Parsed parsed;
    parsed.ok = remote_parse_options(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

// Pins what holds when nothing but the device is given, so a changed default shows up here first.
TEST(RemoteOptions, PortAloneTakesTheDefaultConfigAndAllowsEveryone) {
    const Parsed p = parse({"--port", "/dev/ttyUSB0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.port_device, "/dev/ttyUSB0");
    EXPECT_EQ(p.options.config_path, "lonvar.cfg");
    EXPECT_TRUE(p.options.allow.empty());
    EXPECT_FALSE(p.options.help);
    EXPECT_FALSE(p.options.version);
    EXPECT_TRUE(p.options.status.on) << "the status page is served by default, on this box only";
    EXPECT_EQ(status_address_text(p.options.status), "127.0.0.1:3891");
}

TEST(RemoteOptions, ValuesComeSeparateOrAfterAnEqualsSign) {
    // Mixes both spellings in one line, and uses both for --allow, which may be repeated, unlike
    // --port and --config. The rules stay in the order given.
    const Parsed p = parse({"--config=/etc/lonvar/remote.cfg", "--port=/dev/pts/3", "--allow", "10.0.0.0/8",
                            "--allow=192.168.1.20"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.config_path, "/etc/lonvar/remote.cfg");
    EXPECT_EQ(p.options.port_device, "/dev/pts/3");
    ASSERT_EQ(p.options.allow.size(), 2u);
    // A length of 8 sets the top eight bits, with the first byte of the address highest. A plain
    // address counts as /32, which sets all the bits.
    EXPECT_EQ(p.options.allow[0].mask, 0xFF000000u);
    EXPECT_EQ(p.options.allow[1].mask, 0xFFFFFFFFu);
}

// These end well without --port, so the check for a required device must let them pass.
TEST(RemoteOptions, HelpAndVersionNeedNoPort) {
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    const Parsed v = parse({"--version"});
    ASSERT_TRUE(v.ok);
    EXPECT_TRUE(v.options.version);
}

// A missing value and an empty one differ: "--port" at the end "needs a value", while "--port="
// has one, but it "needs a device". "--portable" is there so that names are compared whole, not by
// how they begin.
TEST(RemoteOptions, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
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
        // rfind with position 0 can match only at the start, so this is a "starts with" test. The
        // wording after the listed part may change without breaking the case.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << "got: " << p.error;
        // An error has to stay on one line.
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(RemoteOptions, ListenAndConnectSetTheNetwork) {
    struct Case {
        std::vector<const char*> args;
        RemoteNet net;
        const char* host;
        unsigned port;
    };
    const Case cases[] = {
        {{"--listen", "3890"}, RemoteNet::listen, "", 3890},
        {{"--listen=0.0.0.0:3890"}, RemoteNet::listen, "", 3890},
        {{"--listen", "127.0.0.1:65535"}, RemoteNet::listen, "127.0.0.1", 65535},
        {{"--connect", "cp.example.net:1"}, RemoteNet::connect, "cp.example.net", 1},
        {{"--connect", "192.168.1.20:3890"}, RemoteNet::connect, "192.168.1.20", 3890},
        {{}, RemoteNet::from_config, "", 0},
    };
    for (const Case& c : cases) {
        // A valid --port goes first in each case, so that a failure can only come from the network
        // arguments.
        std::vector<const char*> args = {"--port", "/dev/a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed p = parse(args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.net, c.net) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(p.options.net_host, c.host);
        EXPECT_EQ(p.options.net_port, c.port);
    }
    // The address of --listen must be a full IPv4 one: "host" and "1.2.3" are refused where
    // --connect would take a name. Ports 0 and 65536 lie just outside the range at either end.
    for (const char* bad : {"0", "65536", "port", "host:3890", "1.2.3:3890", "3890x", ""}) {
        const Parsed p = parse({"--port", "/dev/a", "--listen", bad});
        EXPECT_FALSE(p.ok) << bad;
        // *bad is the first character, which is zero for the empty string. So "0" must give
        // "--listen 0: not [ADDRESS:]PORT", while the empty value must give the "--listen needs"
        // error instead.
        EXPECT_EQ(p.error.rfind(*bad ? std::string("--listen ") + bad + ": not [ADDRESS:]PORT" : "--listen needs", 0), 0u)
            << p.error;
    }
    // Both halves are required here: a bare 3890, which --listen accepts, is an error for
    // --connect.
    for (const char* bad : {"3890", ":3890", "host:", "host:0", "host:99999"}) {
        const Parsed p = parse({"--port", "/dev/a", "--connect", bad});
        EXPECT_FALSE(p.ok) << bad;
        EXPECT_EQ(p.error.rfind(std::string("--connect ") + bad + ": not HOST:PORT", 0), 0u) << p.error;
    }
    // Each option is good by itself, so the error can only come from having both.
    const Parsed both = parse({"--port", "/dev/a", "--listen", "3890", "--connect", "h:1"});
    EXPECT_EQ(both.error, "--listen and --connect: only one of them");
}

// In place of the config file's network: the keyer block, the messages, the role and the
// unused bits stay as the file has them.
TEST(RemoteOptions, TheNetworkGoesIntoTheRecordInPlaceOfTheFilesOwn) {
    // Zeroed first, so that fields not set below have a known value too.
    SettingsRecord file{};
    // Starts as a client with an address override, so a plain --listen has to clear both of these
    // bits and not just add net_mode_server.
    file.net_flags = net_mode_client | net_address_override | net_role_remote_side | 0x100;
    std::snprintf(file.host, sizeof file.host, "old.example");
    file.tcp_port = 1234;
    file.keyer_defaults.speed_wpm = 22;
    std::snprintf(file.messages[0], sizeof file.messages[0], "CQ");
    struct Case {
        std::vector<const char*> args;
        std::uint32_t flags;
        const char* host;
        std::uint32_t port;
    };
    // The bits that must come through each case unchanged; the mode and the override are added per
    // case.
    const std::uint32_t kept = net_role_remote_side | 0x100;
    // "--listen 3890" names no address, so net_address_override is cleared and old.example stays
    // in the field. An address or host name replaces the text and sets the flag. Without a network
    // option the whole record keeps its flags, host and port.
    const Case cases[] = {
        {{"--listen", "3890"}, kept | net_mode_server, "old.example", 3890},
        {{"--listen", "127.0.0.1:3891"}, kept | net_mode_server | net_address_override, "127.0.0.1", 3891},
        {{"--connect", "cp.example:3892"}, kept | net_mode_client | net_address_override, "cp.example", 3892},
        {{}, file.net_flags, "old.example", 1234},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"--port", "/dev/a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed p = parse(args);
        ASSERT_TRUE(p.ok) << p.error;
        // A fresh copy for each case, or the host and flags written by one would carry over into
        // the next.
        SettingsRecord record = file;
        remote_apply_network(p.options, &record);
        // Each case that has arguments has exactly two, so args[1] is the value and names the case
        // in the output.
        EXPECT_EQ(record.net_flags, c.flags) << (c.args.empty() ? "none" : c.args[1]);
        EXPECT_STREQ(record.host, c.host);
        EXPECT_EQ(record.tcp_port, c.port);
        EXPECT_EQ(record.keyer_defaults.speed_wpm, 22);
        EXPECT_STREQ(record.messages[0], "CQ");
    }
}

// The transmit time-out: 0 (none) or 5 to 3600 seconds, 180 unless given; the transmit
// log: a file, or off, beside the config file unless given.
TEST(RemoteOptions, TransmitTimeOutAndLog) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        unsigned timeout;
        const char* log;
        bool log_off;
    };
    // Tests both ends of the range and the values next to them: 5 and 3600 pass, 4 and 3601 fail.
    // 0 is good although it is below 5. Cases that fail leave out the last three members, which
    // are then zero and are not read.
    const Case cases[] = {
        {{}, true, 180, "", false},
        {{"--tx-timeout", "0"}, true, 0, "", false},
        {{"--tx-timeout=5"}, true, 5, "", false},
        {{"--tx-timeout", "3600", "--tx-log", "/var/log/lonvar/tx.csv"}, true, 3600, "/var/log/lonvar/tx.csv", false},
        {{"--tx-log", "off"}, true, 180, "", true},
        {{"--tx-timeout", "4"}, false},
        {{"--tx-timeout", "3601"}, false},
        {{"--tx-timeout", "-5"}, false},
        {{"--tx-timeout", "30s"}, false},
        {{"--tx-timeout", "99999"}, false},
        {{"--tx-log="}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"--port", "/dev/a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Parsed p = parse(args);
        ASSERT_EQ(p.ok, c.ok) << (c.args.empty() ? "" : c.args.back()) << ": " << p.error;
        if (!c.ok) {
            // Among the failing cases only "--tx-log=" is a single argument, so the count picks
            // the expected message. A failing time-out written with an equals sign would need
            // another way to tell them apart.
            EXPECT_EQ(p.error.rfind(c.args.size() == 1 ? "--tx-log needs a file name or off" : "--tx-timeout ", 0), 0u)
                << p.error;
            // After a failed parse only the error is checked, not the options.
            continue;
        }
        EXPECT_EQ(p.options.tx_timeout_s, c.timeout);
        // "off" is not kept as a file name: tx_log stays empty and tx_log_off alone tells it from
        // the default, where tx_log is empty too.
        EXPECT_EQ(p.options.tx_log, c.log);
        EXPECT_EQ(p.options.tx_log_off, c.log_off);
    }
    // The loop checks only how the message starts; this one checks that it also tells the user the
    // range.
    EXPECT_NE(parse({"--port", "/dev/a", "--tx-timeout", "4"}).error.find("not 0 (no limit) or 5 to 3600 (seconds)"),
              std::string::npos);
}


// The text config: "name = value" lines with the options' names, comments, blank lines;
// the command line wins over it.
struct Conf {
    bool ok;
    RemoteOptions options;
    std::string error;
};

// Runs the command line first and then lays the text over its options, so the text can fill only
// what is still open. The path is used in error messages; the lines come from text.
Conf conf(const char* text, std::vector<const char*> args = {}) {
    Conf result;
    Parsed command_line = parse(args);
    // The ok of the command line is left aside on purpose: with no arguments it fails for want of
    // --port, which the text may still supply.
    result.options = command_line.options;
    result.ok = remote_apply_conf_text(text, "/etc/lonvar/lonvar-remote.conf", &result.options, &result.error);
    return result;
}

TEST(RemoteConf, LinesSetTheOptionsAndTheCommandLineWins) {
    // Each line also tries a way of writing: no spaces around the equals sign, a carriage return
    // before the line end, a leading tab, extra spaces on both sides of a value. None of these may
    // end up in the name or the value.
    const char* text =
        "# The keyer\n"
        "port = /dev/ttyUSB0\n"
        "\n"
        "   # indented comment\n"
        "listen = 0.0.0.0:3890\n"
        "allow = 192.168.1.0/24\n"
        "allow=10.0.0.7\r\n"
        "\tkey-file =  /var/lib/lonvar/lonvar.key  \n"
        "paddle-delay = 12\n"
        "tx-timeout = 30\n"
        "tx-log = off\n"
        "status = 0.0.0.0:8080\n"
        "config = /var/lib/lonvar/lonvar.cfg";  // no line end at the end
    const Conf only_file = conf(text);
    ASSERT_TRUE(only_file.ok) << only_file.error;
    const RemoteOptions& o = only_file.options;
    EXPECT_EQ(o.port_device, "/dev/ttyUSB0");
    EXPECT_EQ(o.net, RemoteNet::listen);
    EXPECT_EQ(o.net_host, "");
    EXPECT_EQ(o.net_port, 3890u);
    ASSERT_EQ(o.allow.size(), 2u);
    EXPECT_EQ(o.allow[1].mask, 0xFFFFFFFFu);
    EXPECT_EQ(o.key_file, "/var/lib/lonvar/lonvar.key");
    EXPECT_EQ(o.paddle_delay_ms, 12);
    EXPECT_EQ(o.tx_timeout_s, 30u);
    EXPECT_TRUE(o.tx_log_off);
    EXPECT_EQ(o.config_path, "/var/lib/lonvar/lonvar.cfg");
    EXPECT_TRUE(o.status.on);
    EXPECT_EQ(o.status.address, 0u);
    EXPECT_EQ(o.status.port, 8080u);

    // The same text again, now with options that contradict most of it. --connect against a listen
    // line is no error here, because the two come from different places.
    const Conf both = conf(text, {"--port", "/dev/pts/4", "--connect", "cp:3899", "--allow", "127.0.0.1",
                                  "--paddle-delay", "off", "--status", "off"});
    ASSERT_TRUE(both.ok) << both.error;
    const RemoteOptions& w = both.options;
    EXPECT_EQ(w.port_device, "/dev/pts/4");
    EXPECT_EQ(w.net, RemoteNet::connect) << "--connect wins over the file's listen";
    EXPECT_EQ(w.net_host, "cp");
    EXPECT_EQ(w.net_port, 3899u);
    ASSERT_EQ(w.allow.size(), 1u) << "the command line's list in place of the file's";
    EXPECT_EQ(w.allow[0].network, 0x7F000001u);
    // "off" clears paddle_playout, a flag apart from the delay in milliseconds, so the file's 12
    // must not turn it back on.
    EXPECT_FALSE(w.paddle_playout);
    EXPECT_FALSE(w.status.on) << "--status off wins over the file's address";
    EXPECT_EQ(w.key_file, "/var/lib/lonvar/lonvar.key") << "what the command line leaves, the file sets";
}

// One key per operator or the one link key; --require-key is a switch, "yes" or "no" in
// the file, where the command line's wins as for any option.
TEST(RemoteOptions, OperatorsTakeTheLinkKeysPlaceAndRequireKeyIsASwitch) {
    const Parsed p = parse({"--port", "/dev/a", "--operators", "/etc/lonvar/operators", "--require-key"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.operators_file, "/etc/lonvar/operators");
    EXPECT_TRUE(p.options.key_file.empty());
    EXPECT_TRUE(p.options.require_key);
    // Off unless asked for; the next line shows that "=no" is accepted on the command line too,
    // and not only in the file.
    EXPECT_FALSE(parse({"--port", "/dev/a"}).options.require_key);
    EXPECT_FALSE(parse({"--port", "/dev/a", "--require-key=no"}).options.require_key);
    // Within one command line the pair is an error, since neither has a better claim. Between
    // command line and file, as in the last case below, the command line decides.
    const Parsed both = parse({"--port", "/dev/a", "--key-file", "k", "--operators", "o"});
    EXPECT_FALSE(both.ok);
    EXPECT_EQ(both.error, "--key-file and --operators: only one of them");

    const Conf file = conf("operators = ops\nrequire-key = yes\n");
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.options.operators_file, "ops");
    EXPECT_TRUE(file.options.require_key);
    // The command line's --key-file wins over the file's operators: one slot.
    const Conf key_wins = conf("operators = ops\n", {"--key-file", "k"});
    ASSERT_TRUE(key_wins.ok) << key_wins.error;
    // The file's operators must be dropped entirely; otherwise both would be set, which is the
    // state refused above.
    EXPECT_TRUE(key_wins.options.operators_file.empty());
    EXPECT_EQ(key_wins.options.key_file, "k");
}

// Every error names the file and the line, and what is wrong. Names of options that
// this build does not have are unknown.
TEST(RemoteConf, ABadLineNamesTheFileTheLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Comments and blank lines count, so the bad line after "# c" and an empty one is number 3.
    // Names are written without dashes. Two lines that clash are reported at the second, where the
    // clash appears. A conf line is unknown, so one text config cannot name another.
    const Case cases[] = {
        {"port = /dev/a\ncolour = red\n", ":2: unknown name 'colour'"},
        {"operators = ops.txt\nkey-file = k\n", ":2: operators and key-file: only one of them"},
        {"require-key = maybe\n", ":1: require-key = maybe: not yes or no"},
        {"require-key =\n", ":1: require-key needs yes or no"},
        {"tx-timeout = 4\n", ":1: tx-timeout = 4: not 0 (no limit) or 5 to 3600 (seconds)"},
        {"tx-log =\n", ":1: tx-log needs a file name or off"},
        {"status = 3891\n", ":1: status = 3891: not ADDRESS:PORT (an IPv4 address, a port of 1 to 65535) or off"},
        {"status = localhost:3891\n", ":1: status = localhost:3891: not ADDRESS:PORT (an IPv4 address, a port of 1 to 65535) or off"},
        {"status = 127.0.0.1:0\n", ":1: status = 127.0.0.1:0: not ADDRESS:PORT (an IPv4 address, a port of 1 to 65535) or off"},
        {"conf = other.conf\n", ":1: unknown name 'conf'"},
        {"new-key = k\n", ":1: unknown name 'new-key'"},
        {"--port = /dev/a\n", ":1: unknown name '--port'"},
        {"# c\n\nport /dev/a\n", ":3: not a line of the form name = value: port /dev/a"},
        {"allow = 10.0.0.0/8\nallow = localhost\n", ":2: allow = localhost: not an IPv4 address or ADDRESS/BITS"},
        {"paddle-delay = 300\n", ":1: paddle-delay = 300: not auto, off or 1 to 250 (ms)"},
        {"listen = host:3890\n", ":1: listen = host:3890: not [ADDRESS:]PORT (an IPv4 address, a port of 1 to 65535)"},
        {"connect = 3890\n", ":1: connect = 3890: not HOST:PORT (a host name or IPv4 address, a port of 1 to 65535)"},
        {"port =\n", ":1: port needs a device"},
        {"port = /dev/a\nport = /dev/b\n", ":2: port given twice"},
        {"listen = 3890\nconnect = h:1\n", ":2: listen and connect: only one of them"},
    };
    for (const Case& c : cases) {
        const Conf result = conf(c.text);
        EXPECT_FALSE(result.ok) << c.text;
        // Compares the whole message, not just its start as the command line tests do, so any
        // change of wording has to be made here too.
        EXPECT_EQ(result.error, std::string("/etc/lonvar/lonvar-remote.conf") + c.error) << c.text;
    }
    // A value the command line overrides must still be a good one.
    const Conf overridden = conf("allow = nowhere\n", {"--allow", "10.0.0.1"});
    // The rule is refused although --allow would have replaced it, so a bad line shows at once and
    // not on the day the option is left out.
    EXPECT_EQ(overridden.error, "/etc/lonvar/lonvar-remote.conf:1: allow = nowhere: not an IPv4 address or ADDRESS/BITS");
}

// Goes through remote_parse_options alone, without the conf helper, so it covers reading the file
// from disk and the order of the steps: the check for a device must come after the file is read,
// as --port is not on the command line.
TEST(RemoteConf, TheFileIsReadFromTheCommandLinesConf) {
    TestFolder folder;
    const std::string path = folder.file("lonvar-remote.conf");
    const std::string text = "port = /dev/ttyACM0\nconnect = cp.example:3890\n";
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const Parsed p = parse({"--conf", path.c_str()});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.port_device, "/dev/ttyACM0") << "the file gives the required --port";
    EXPECT_EQ(p.options.net, RemoteNet::connect);

    // This name is never written to, so opening it fails with ENOENT. A text config that was asked
    // for and cannot be read is an error, not a reason to go on with defaults.
    const std::string missing = folder.file("missing.conf");
    const Parsed gone = parse({"--conf", missing.c_str()});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, "text config " + missing + ": " + std::strerror(ENOENT));
}

TEST(RemoteOptions, UsageNamesEveryOption) {
    const std::string usage = remote_usage();
    // The list is kept by hand: an option is looked for in the usage text only once its name
    // stands here.
    for (const char* option : {"--port", "--config", "--conf", "--listen", "--connect", "--allow", "--key-file",
                               "--paddle-delay", "--status", "--new-key", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
