// The options of lonvar-remote: its command line and its text config (--conf FILE), which
// name the same options (`--port DEVICE` on the command line is `port = DEVICE` in the
// file); what the command line gives wins over the file.
#pragma once

#include "linux/rules/remote_allow.h"
#include "linux/rules/status_requests.h"
#include "settings/settings_record.h"
#include "station/tx_record.h"

#include <string>
#include <vector>

// Where the network mode, address and port come from: the binary config file, or
// --listen / --connect in its place.
enum class RemoteNet { from_config, listen, connect };

struct RemoteOptions {
    std::string config_path = "lonvar.cfg";  // in the working folder, as the exe keeps it beside itself
    std::string port_device;                 // the keyer's serial device, e.g. /dev/ttyUSB0
    std::vector<AllowRule> allow;            // empty: every address may connect
    // Timed paddle contacts from a Lonvar ControlPoint: played out after a delay adapted
    // to the link (true, 0), after a fixed delay (true, ms), or relayed as they come (false).
    bool paddle_playout = true;
    int paddle_delay_ms = 0;
    std::string key_file;                    // the link key; empty: lonvar.key beside the config file
    std::string operators_file;              // --operators: one key per operator, in place of the link key
    bool require_key = false;                // --require-key: no key at all is an error, not a warning
    std::string new_key;                     // --new-key: write a fresh key file here and end
    std::string conf_path;                   // --conf: the text config read; empty: none
    unsigned tx_timeout_s = tx_timeout_default_s;  // one cause's longest transmission; 0: no limit
    std::string tx_log;                      // the transmit log; empty: lonvar-tx.csv beside the config file
    bool tx_log_off = false;                 // --tx-log off: no transmit log
    StatusAddress status;                    // --status: the status page's address, or off
    RemoteNet net = RemoteNet::from_config;
    std::string net_host;                    // listen: its address, empty for every one; connect: the host
    unsigned net_port = 0;
    bool help = false;
    bool version = false;
    std::vector<std::string> from_command_line;  // the options the command line set, which the file does not
};

// Parse argv[1..argc-1] and, when it names one, the text config. On failure returns
// false with `error` set to one line saying what is wrong (no program name, no line
// end); an error in the text config names the file and the line ("FILE:LINE: ...").
// --help and --version need no --port.
bool remote_parse_options(int argc, const char* const* argv, RemoteOptions* options, std::string* error);

// The text config's lines ("name = value", "# ..." comments, blank lines) over what the
// command line set. Exposed for the tests; remote_parse_options reads the file itself.
bool remote_apply_conf_text(const std::string& text, const std::string& file_name, RemoteOptions* options,
                            std::string* error);

// --listen / --connect in place of the config file's network mode, address and port
// (a Server on every address when --listen names none). The rest of the record (the
// keyer settings, the messages, the role) stays as the file has it.
void remote_apply_network(const RemoteOptions& options, SettingsRecord* record);

// The text printed by --help.
const char* remote_usage();
