/*
 * Turns the command line into a RemoteOptions and holds the help text. remote_parse_options starts
 * from the defaults and walks the arguments once, with option_value recognising both spellings of
 * an option that takes a value and stepping over a separate one. The first bad argument ends the
 * walk with a one-line error, leaving the options partly filled. Whether a port was given is
 * checked only after the whole walk, since some options make it unnecessary.
 */
#include "linux/remote_options.h"

#include <cstdlib>
#include <cstring>

namespace {

// "--name VALUE" or "--name=VALUE": the value, or nullptr when this argument is not --name.
// `at` moves past a separate value.
const char* option_value(const char* name, int argc, const char* const* argv, int* at, bool* missing) {
    const char* arg = argv[*at];
    const std::size_t length = std::strlen(name);
    // A matching prefix is not enough; the character after it decides. For "--port", the argument
    // "--port=X" yields "X", "--port" takes the next argument, and "--portable" is left for the
    // other options to try.
    if (std::strncmp(arg, name, length) != 0) return nullptr;
    if (arg[length] == '=') return arg + length + 1;
    if (arg[length] != 0) return nullptr;
    // The null result looks like "not this option", so `missing` tells the two apart. The caller's
    // chain then falls through the remaining names to its own test of `missing`.
    if (*at + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    // The next argument is taken as it stands, even if it begins with dashes: "--config --help"
    // names a file called "--help".
    return argv[++*at];
}

}  // namespace

bool remote_parse_options(int argc, const char* const* argv, RemoteOptions* options, std::string* error) {
    *options = RemoteOptions{};
    // config_path starts out with a default name, so its content cannot show whether the option
    // was already given.
    bool config_given = false;
    bool port_given = false;
    bool key_given = false;
    for (int at = 1; at < argc; ++at) {
        const char* arg = argv[at];
        bool missing = false;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // The walk goes on, so a bad argument after --help still makes the parse fail.
            options->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->version = true;
        } else if (const char* config = option_value("--config", argc, argv, &at, &missing)) {
            // "--config=" arrives here as an empty string, not as a missing value, and is refused.
            // On a repeat, the "given twice" message wins even if the second value is empty.
            if (config_given || *config == 0) {
                *error = config_given ? "--config given twice" : "--config needs a file name";
                return false;
            }
            options->config_path = config;
            config_given = true;
        } else if (const char* port = option_value("--port", argc, argv, &at, &missing)) {
            if (port_given || *port == 0) {
                *error = port_given ? "--port given twice" : "--port needs a device";
                return false;
            }
            options->port_device = port;
            port_given = true;
        } else if (const char* key = option_value("--key-file", argc, argv, &at, &missing)) {
            if (key_given || *key == 0) {
                *error = key_given ? "--key-file given twice" : "--key-file needs a file name";
                return false;
            }
            options->key_file = key;
            key_given = true;
        } else if (const char* fresh = option_value("--new-key", argc, argv, &at, &missing)) {
            // No flag is needed: new_key starts empty and an empty value is refused, so a
            // non-empty one means the option was seen before.
            if (!options->new_key.empty() || *fresh == 0) {
                *error = options->new_key.empty() ? "--new-key needs a file name" : "--new-key given twice";
                return false;
            }
            options->new_key = fresh;
        } else if (const char* allow = option_value("--allow", argc, argv, &at, &missing)) {
            // Unlike the file options this one may be repeated, and the rules gather in the order
            // given.
            AllowRule rule;
            if (!allow_rule_parse(allow, &rule)) {
                *error = std::string("--allow ") + allow + ": not an IPv4 address or ADDRESS/BITS";
                return false;
            }
            options->allow.push_back(rule);
        } else if (const char* delay = option_value("--paddle-delay", argc, argv, &at, &missing)) {
            char* end = nullptr;
            // Run before the words are compared, which does no harm: for "auto" it converts
            // nothing, and the result is not used.
            const long ms = std::strtol(delay, &end, 10);
            if (std::strcmp(delay, "auto") == 0) {
                // A delay of 0 with playout on means adapted to the link, which is why a typed "0"
                // is refused below. A repeated --paddle-delay is no error; the last one holds.
                options->paddle_playout = true, options->paddle_delay_ms = 0;
            } else if (std::strcmp(delay, "off") == 0) {
                // The delay is reset too, so "--paddle-delay 40 --paddle-delay off" leaves no 40
                // behind.
                options->paddle_playout = false, options->paddle_delay_ms = 0;
            } else if (end != delay && *end == 0 && ms >= 1 && ms <= 250) {
                // Reached only if digits were found, nothing follows them and the number is in
                // range: "40" gives 40, while "40ms", "251" and an empty value are refused. A
                // number too big for long comes back from strtol as its limit and fails the range
                // test.
                options->paddle_playout = true, options->paddle_delay_ms = static_cast<int>(ms);
            } else {
                *error = std::string("--paddle-delay ") + delay + ": not auto, off or 1 to 250 (ms)";
                return false;
            }
        } else if (missing) {
            *error = std::string(arg) + " needs a value";
            return false;
        } else {
            *error = std::string("unknown option: ") + arg;
            return false;
        }
    }
    // These runs end without opening the keyer, so they pass with no --port.
    if (options->help || options->version || !options->new_key.empty()) return true;
    if (!port_given) {
        *error = "--port DEVICE is required (the keyer's serial device, e.g. /dev/ttyUSB0)";
        return false;
    }
    return true;
}

// The limits 1 to 250 stand here, in the parser's test and in its error message; change them
// together. The default file names and the auto delay likewise repeat what RemoteOptions sets or
// describes.
const char* remote_usage() {
    return "Usage: lonvar-remote --port DEVICE [--config FILE] [--key-file FILE] [--allow ADDRESS[/BITS]]...\n"
           "                     [--paddle-delay auto|off|MS]\n"
           "       lonvar-remote --new-key FILE\n"
           "\n"
           "Runs a Lonvar RemoteSide without a screen: attaches the Zentor keyer on DEVICE\n"
           "and links to a ControlPoint as Server or Client, as the config file says.\n"
           "A Server listens on every address unless the config file's \"IP Addr\n"
           "Override\" names one.\n"
           "\n"
           "  --port DEVICE          the keyer's serial device, e.g. /dev/ttyUSB0 (required)\n"
           "  --config FILE          the 1832-byte config file (default: lonvar.cfg in the\n"
           "                         working folder; created with the defaults when missing)\n"
           "  --allow ADDRESS[/BITS] a Server accepts ControlPoints from these IPv4 addresses\n"
           "                         only (repeatable; default: any address)\n"
           "  --paddle-delay auto|off|MS\n"
           "                         paddle contacts from a Lonvar ControlPoint are played\n"
           "                         to the keyer at the operator's rhythm, after a delay\n"
           "                         adapted to the link's jitter (auto, the default) or of\n"
           "                         MS milliseconds (1 to 250); off: keyed as they arrive\n"
           "  --key-file FILE        the link key (default: lonvar.key beside the config\n"
           "                         file); with a key only a station holding the same key\n"
           "                         may link; a key file that cannot be used is an error\n"
           "  --new-key FILE         write a fresh link key to FILE (readable by its owner\n"
           "                         only; never over an existing file) and end; copy it\n"
           "                         to the other station as lonvar.key beside its config\n"
           "  --help                 this text\n"
           "  --version              the program's version\n"
           "\n"
           "Exit codes: 0 after SIGTERM, SIGINT, SIGHUP or SIGQUIT, 1 when the station could\n"
           "not open, 2 for a bad option, a missing device or an unusable config file.\n";
}
