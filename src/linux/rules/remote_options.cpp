/*
 * Turns the command line and the optional text config into one RemoteOptions, then lays its
 * network choice over a SettingsRecord. Both sources look names up in option_rows and pass values
 * through take_option to the row's take function, so a value is judged the same way wherever it
 * comes from. The command line is read in full first and notes the slots it set; the text config
 * follows and cannot change those slots. Parsing stops at the first error with one message.
 * remote_apply_network is a separate step for the caller once the options are parsed.
 */
#include "linux/rules/remote_options.h"

#include "peer/dotted_address.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One option, as both the command line (--NAME VALUE, --NAME=VALUE) and the text config
// (NAME = VALUE) give it. A new option is one row here.
struct OptionRow {
    const char* name;
    const char* needs;      // what an empty value lacks: "a device"; none: a switch, given
                            // alone on the command line, "NAME = yes" or "no" in the file
    const char* slot;       // options of one slot set one thing: --listen and --connect the network
    // True lets the option appear again in one source, so its take function has to add to what is
    // there, as take_allow does, instead of replacing it.
    bool repeatable;
    bool in_text_config;    // false: the command line only
    // Set the value in `options`; false with `why` ("not an IPv4 address") when it is bad.
    bool (*take)(const char* value, RemoteOptions* options, std::string* why);
};

// "1" to "65535", digits only.
bool parse_tcp_port(const char* text, unsigned* port) {
    // The five-character cap comes before strtol, so the number is at most 99999 and cannot
    // overflow; the range test below then refuses 0 and 65536 to 99999.
    if (*text == 0 || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 5) return false;
    const long value = std::strtol(text, nullptr, 10);
    *port = static_cast<unsigned>(value);
    return value >= 1 && value <= 65535;
}

bool take_listen(const char* value, RemoteOptions* options, std::string* why) {
    const char* colon = std::strrchr(value, ':');
    const std::string address = colon == nullptr ? "" : std::string(value, colon);
    std::uint32_t ignored = 0;
    if (!parse_tcp_port(colon == nullptr ? value : colon + 1, &options->net_port) ||
        (colon != nullptr && !dotted_address_parse(address.c_str(), &ignored))) {
        *why = "not [ADDRESS:]PORT (an IPv4 address, a port of 1 to 65535)";
        return false;
    }
    options->net = RemoteNet::listen;
    options->net_host = address == "0.0.0.0" ? "" : address;
    return true;
}

bool take_connect(const char* value, RemoteOptions* options, std::string* why) {
    const char* colon = std::strrchr(value, ':');
    // A host is required, unlike for listen, so a missing or leading colon is refused. A host of
    // settings_text_size characters or more is refused too, so that what is accepted still leaves
    // room for the closing null in a text of that size.
    if (colon == nullptr || colon == value || !parse_tcp_port(colon + 1, &options->net_port) ||
        static_cast<std::size_t>(colon - value) >= settings_text_size) {
        *why = "not HOST:PORT (a host name or IPv4 address, a port of 1 to 65535)";
        return false;
    }
    options->net = RemoteNet::connect;
    options->net_host.assign(value, colon);
    return true;
}

bool take_allow(const char* value, RemoteOptions* options, std::string* why) {
    AllowRule rule;
    if (!allow_rule_parse(value, &rule)) {
        *why = "not an IPv4 address or ADDRESS/BITS";
        return false;
    }
    options->allow.push_back(rule);
    return true;
}

bool take_paddle_delay(const char* value, RemoteOptions* options, std::string* why) {
    char* end = nullptr;
    // Parsed before the words are compared; for "auto" and "off" strtol consumes nothing and its
    // result goes unused. Later, `end` tells a whole number from "20x", where it stops at the x.
    const long ms = std::strtol(value, &end, 10);
    if (std::strcmp(value, "auto") == 0) {
        // A delay of 0 with playout on stands for the adaptive delay, which is why the numeric
        // form starts at 1.
        options->paddle_playout = true, options->paddle_delay_ms = 0;
    } else if (std::strcmp(value, "off") == 0) {
        options->paddle_playout = false, options->paddle_delay_ms = 0;
    } else if (end != value && *end == 0 && ms >= 1 && ms <= 250) {
        options->paddle_playout = true, options->paddle_delay_ms = static_cast<int>(ms);
    } else {
        *why = "not auto, off or 1 to 250 (ms)";
        return false;
    }
    return true;
}

template <bool RemoteOptions::*field>
bool take_switch(const char* value, RemoteOptions* options, std::string* why) {
    if (std::strcmp(value, "yes") != 0 && std::strcmp(value, "no") != 0) {
        *why = "not yes or no";
        return false;
    }
    options->*field = std::strcmp(value, "yes") == 0;
    return true;
}

bool take_tx_timeout(const char* value, RemoteOptions* options, std::string* why) {
    // At most four digits, which keeps strtol from overflowing. strtol alone would read "90x" as
    // 90; here it turns into -1 and is refused.
    const bool digits = std::strlen(value) <= 4 && std::strspn(value, "0123456789") == std::strlen(value);
    const long seconds = digits ? std::strtol(value, nullptr, 10) : -1;
    // 0 is let through before the range test because it means no limit. The limits are cast to
    // long so that -1 compares as a negative number and falls below the minimum.
    if (seconds != 0 && (seconds < static_cast<long>(tx_timeout_min_s) || seconds > static_cast<long>(tx_timeout_max_s))) {
        *why = "not 0 (no limit) or 5 to 3600 (seconds)";
        return false;
    }
    options->tx_timeout_s = static_cast<unsigned>(seconds);
    return true;
}

bool take_tx_log(const char* value, RemoteOptions* options, std::string*) {
    // Both fields are set on each call, so they agree: "off" clears the path and any other value
    // clears the flag. A file really called off can be given as ./off.
    options->tx_log_off = std::strcmp(value, "off") == 0;
    options->tx_log = options->tx_log_off ? "" : value;
    return true;
}

bool take_status(const char* value, RemoteOptions* options, std::string* why) {
    if (status_address_parse(value, &options->status)) return true;
    *why = "not ADDRESS:PORT (an IPv4 address, a port of 1 to 65535) or off";
    return false;
}

template <std::string RemoteOptions::*field>
bool take_text(const char* value, RemoteOptions* options, std::string*) {
    options->*field = value;
    return true;
}

// Two rows with the same slot exclude each other within one source, and a slot set on the command
// line blocks both in the text config: with --listen given, a connect line in the file is checked
// but has no effect. Switches have a null `needs`, which is also what lets them stand alone on the
// command line.
const OptionRow option_rows[] = {
    {"port", "a device", "port", false, true, take_text<&RemoteOptions::port_device>},
    {"config", "a file name", "config", false, true, take_text<&RemoteOptions::config_path>},
    {"listen", "[ADDRESS:]PORT", "network", false, true, take_listen},
    {"connect", "HOST:PORT", "network", false, true, take_connect},
    {"allow", "an address", "allow", true, true, take_allow},
    {"key-file", "a file name", "key-file", false, true, take_text<&RemoteOptions::key_file>},
    // One key per operator, or the one link key: not both.
    {"operators", "a file name", "key-file", false, true, take_text<&RemoteOptions::operators_file>},
    {"require-key", nullptr, "require-key", false, true, take_switch<&RemoteOptions::require_key>},
    {"paddle-delay", "a value", "paddle-delay", false, true, take_paddle_delay},
    {"tx-timeout", "a number of seconds", "tx-timeout", false, true, take_tx_timeout},
    {"tx-log", "a file name or off", "tx-log", false, true, take_tx_log},
    {"status", "ADDRESS:PORT or off", "status", false, true, take_status},
    {"conf", "a file name", "conf", false, false, take_text<&RemoteOptions::conf_path>},
    {"new-key", "a file name", "new-key", false, false, take_text<&RemoteOptions::new_key>},
};

// With in_text_config set, the command-line-only rows are passed over, so a conf line in the file
// is reported as an unknown name.
const OptionRow* find_row(const std::string& name, bool in_text_config) {
    for (const OptionRow& row : option_rows)
        if (name == row.name && (row.in_text_config || !in_text_config)) return &row;
    return nullptr;
}

// The slots one source (the command line, or the file) has set so far, and by which name.
struct Seen {
    std::vector<std::pair<std::string, std::string>> slots;  // slot, name

    // An error text when `row` may not be set again from this source; empty otherwise.
    std::string again(const OptionRow& row, const std::string& label_prefix) {
        for (const auto& [slot, name] : slots) {
            // A repeatable row skips the clash test and is recorded once more each time. For
            // others, --listen followed by --connect meets the slot "network" under another name
            // and gives "--listen and --connect: only one of them".
            if (slot != row.slot || row.repeatable) continue;
            if (name == row.name) return label_prefix + row.name + " given twice";
            return label_prefix + name + " and " + label_prefix + row.name + ": only one of them";
        }
        slots.emplace_back(row.slot, row.name);
        return "";
    }
};

// Set one option from `value`; `label` is how an error names it ("--allow", "allow"),
// and `between` what stands between it and the value ("--allow 10.0.0.0/33", "allow = ...").
bool take_option(const OptionRow& row, const char* value, const std::string& label, const char* between,
                 RemoteOptions* options, std::string* error) {
    // Catches the empty value for all rows at once, so "--port=" and "port =" get the same answer
    // and the take functions called below start with at least one character.
    if (*value == 0) {
        *error = label + " needs " + (row.needs != nullptr ? row.needs : "yes or no");
        return false;
    }
    std::string why;
    if (row.take(value, options, &why)) return true;
    *error = label + between + value + ": " + why;
    return false;
}

std::string trimmed(const std::string& text) {
    // "\r" counts as a blank, so a file with "\r\n" line ends reads the same as one with "\n".
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole file at `path`; false with `error` when it cannot be read.
bool read_text_file(const std::string& path, std::string* text, std::string* error) {
    // The e asks glibc for close-on-exec, so a program started later does not inherit the
    // descriptor.
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        *error = "text config " + path + ": " + std::strerror(errno);
        return false;
    }
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text->append(block, got);
    // fread returns 0 at the end of the file and on an error alike, and ferror tells them apart: a
    // directory, for one, opens here but fails when read.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int failure = errno;
    std::fclose(file);
    if (failed) *error = "text config " + path + ": " + std::strerror(failure);
    return !failed;
}

}  // namespace

// Works through the text line by line and stops at the first bad one, so on failure `options` may
// already hold values from the lines before it. It reads options->from_command_line, which has to
// be filled beforehand.
bool remote_apply_conf_text(const std::string& text, const std::string& file_name, RemoteOptions* options,
                            std::string* error) {
    Seen seen;
    std::size_t start = 0;
    // The <= lets a last line without a line end through; after a final line end it yields one
    // more, empty line that is skipped. `number` counts blank and comment lines too, so it matches
    // what an editor shows.
    for (unsigned number = 1; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::string where = file_name + ":" + std::to_string(number) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = where + "not a line of the form name = value: " + line;
            return false;
        }
        const std::string name = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        const OptionRow* row = find_row(name, true);
        if (row == nullptr) {
            *error = where + "unknown name '" + name + "'";
            return false;
        }
        if (const std::string twice = seen.again(*row, ""); !twice.empty()) {
            *error = where + twice;
            return false;
        }
        // What the command line set wins; the file's value must still be a good one.
        const auto& given = options->from_command_line;
        // Compared by slot, not by name, so --allow on the command line replaces the whole allow
        // list of the file rather than adding to it.
        const bool overridden = std::find(given.begin(), given.end(), row->slot) != given.end();
        // Takes the values that lose, so they go through the same checks without touching
        // `options`.
        RemoteOptions unused;
        if (!take_option(*row, value.c_str(), name, " = ", overridden ? &unused : options, error)) {
            *error = where + *error;
            return false;
        }
    }
    return true;
}

// Starts from defaults, so nothing from an earlier call survives, and reads the arguments after
// argv[0] from left to right. The text config is applied after the loop, which makes the position
// of --conf irrelevant.
bool remote_parse_options(int argc, const char* const* argv, RemoteOptions* options, std::string* error) {
    *options = RemoteOptions{};
    Seen seen;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        // Parsing goes on after --help and --version, so a bad option beside them is still an
        // error.
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        if (arg == "--version") {
            options->version = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // For "--port=/dev/ttyUSB0" `equals` is 6 and the name is the 4 characters from 2, "port".
        // An argument without the two dashes gets an empty name and is refused as unknown.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2, equals == std::string::npos ? equals : equals - 2) : "";
        const OptionRow* row = name.empty() ? nullptr : find_row(name, false);
        if (row == nullptr) {
            *error = "unknown option: " + arg;
            return false;
        }
        const std::string label = "--" + name;
        const char* value = nullptr;
        // A switch does not take the next argument: "--require-key no" sets it and then fails on
        // "no", while "--require-key=no" clears it.
        if (row->needs == nullptr && equals == std::string::npos) {
            value = "yes";  // a switch given alone
        } else if (equals != std::string::npos) {
            value = argv[at] + equals + 1;
        } else if (at + 1 < argc) {
            value = argv[++at];
        } else {
            *error = label + " needs a value";
            return false;
        }
        if (const std::string twice = seen.again(*row, "--"); !twice.empty()) {
            *error = twice;
            return false;
        }
        if (!take_option(*row, value, label, " ", options, error)) return false;
        options->from_command_line.push_back(row->slot);
    }
    // Returns before the text config is read, so these three work with a missing or faulty file
    // and without a port.
    if (options->help || options->version || !options->new_key.empty()) return true;
    if (!options->conf_path.empty()) {
        std::string text;
        if (!read_text_file(options->conf_path, &text, error) ||
            !remote_apply_conf_text(text, options->conf_path, options, error))
            return false;
    }
    // Checked last because the port may come from the text config.
    if (options->port_device.empty()) {
        *error = "--port DEVICE is required (the keyer's serial device, e.g. /dev/ttyUSB0)";
        return false;
    }
    return true;
}

void remote_apply_network(const RemoteOptions& options, SettingsRecord* record) {
    if (options.net == RemoteNet::from_config) return;
    const bool listen = options.net == RemoteNet::listen;
    // Only the mode bits are replaced here; the other flags in net_flags stay as they were.
    record->net_flags = (record->net_flags & ~net_mode_mask) | (listen ? net_mode_server : net_mode_client);
    // A Server takes its address from the host text only with the override set; without
    // one it listens on every address.
    if (listen && options.net_host.empty())
        record->net_flags &= ~net_address_override;
    else if (listen)
        record->net_flags |= net_address_override;
    // A Server on every address leaves the record's host text alone; a Client always writes it.
    if (!options.net_host.empty() || !listen)
        std::snprintf(record->host, sizeof record->host, "%s", options.net_host.c_str());
    record->tcp_port = options.net_port;
}

// A string literal, so the caller has nothing to free. Names, defaults and limits are written out
// by hand here and do not follow option_rows or the constants, so a changed option needs an edit
// in both places.
const char* remote_usage() {
    return "Usage: lonvar-remote --port DEVICE [--config FILE] [--listen [ADDRESS:]PORT | --connect HOST:PORT]\n"
           "                     [--key-file FILE | --operators FILE] [--require-key]\n"
           "                     [--allow ADDRESS[/BITS]]... [--paddle-delay auto|off|MS]\n"
           "                     [--tx-timeout SECONDS] [--tx-log FILE|off]\n"
           "                     [--status ADDRESS:PORT|off]\n"
           "       lonvar-remote --conf FILE [OPTION]...\n"
           "       lonvar-remote --new-key FILE\n"
           "\n"
           "Runs a Lonvar RemoteSide without a screen: attaches the Zentor keyer on DEVICE\n"
           "and links to a ControlPoint as Server (--listen) or Client (--connect), or as\n"
           "the config file says. A Server listens on every address unless it is given one.\n"
           "\n"
           "  --port DEVICE          the keyer's serial device, e.g. /dev/ttyUSB0 (required)\n"
           "  --conf FILE            a text config: one option a line, \"name = value\", with\n"
           "                         the names below without their dashes (port, config,\n"
           "                         listen, connect, allow, key-file, operators,\n"
           "                         require-key = yes, paddle-delay, tx-timeout, tx-log,\n"
           "                         status); lines\n"
           "                         starting with # are comments. Options given on the\n"
           "                         command line win over the file's\n"
           "  --config FILE          the 1832-byte config file: keyer settings, messages and,\n"
           "                         without --listen or --connect, the network (default:\n"
           "                         lonvar.cfg in the working folder; created with the\n"
           "                         defaults when missing)\n"
           "  --listen [ADDRESS:]PORT  a Server on PORT, on ADDRESS only or on every address\n"
           "  --connect HOST:PORT    a Client of the ControlPoint at HOST:PORT\n"
           "  --allow ADDRESS[/BITS] a Server accepts ControlPoints from these IPv4 addresses\n"
           "                         only (repeatable; default: any address)\n"
           "  --paddle-delay auto|off|MS\n"
           "                         paddle contacts from a Lonvar ControlPoint are played\n"
           "                         to the keyer at the operator's rhythm, after a delay\n"
           "                         adapted to the link's jitter (auto, the default) or of\n"
           "                         MS milliseconds (1 to 250); off: keyed as they arrive\n"
           "  --tx-timeout SECONDS   one cause (tune, a paddle contact held, a PTT-on, a\n"
           "                         key-down) that keeps the transmitter on for longer\n"
           "                         lets go of the key (default 180; 0: no limit; 5 to\n"
           "                         3600); text and messages are not limited\n"
           "  --tx-log FILE|off      the transmit log: one CSV line per transmission\n"
           "                         (default: lonvar-tx.csv beside the config file)\n"
           "  --key-file FILE        the link key (default: lonvar.key beside the config\n"
           "                         file); with a key only a station holding the same key\n"
           "                         may link; a key file that cannot be used is an error\n"
           "  --operators FILE       one key per operator, in place of --key-file: lines of\n"
           "                         NAME KEY [key|listen], KEY 64 to 128 hexadecimal\n"
           "                         digits or a key file as --new-key writes it; a listen\n"
           "                         operator gets echo and status and keys nothing. The\n"
           "                         file is watched: a change is in force within 1 s\n"
           "  --require-key          no key file and no --operators is an error; without\n"
           "                         it such a station says at every start that anyone who\n"
           "                         reaches its port can key the transmitter\n"
           "                         A key file or operators file that others can read, or\n"
           "                         others than its owner change, is refused (chmod 600,\n"
           "                         or 640 for a file the service's group reads)\n"
           "  --status ADDRESS:PORT|off\n"
           "                         a read-only status page on http://ADDRESS:PORT/ (default\n"
           "                         127.0.0.1:3891, this box only; reach it from elsewhere\n"
           "                         by an SSH tunnel); off: none\n"
           "  --new-key FILE         write a fresh link key to FILE (readable by its owner\n"
           "                         only; never over an existing file) and end; copy it\n"
           "                         to the other station as lonvar.key beside its config\n"
           "  --help                 this text\n"
           "  --version              the program's version\n"
           "\n"
           "Exit codes: 0 after SIGTERM, SIGINT, SIGHUP or SIGQUIT, 1 when the station could\n"
           "not open, 2 for a bad option or text config line, a missing device, an unusable\n"
           "config file, or a config file or device in use by another lonvar-remote.\n";
}
