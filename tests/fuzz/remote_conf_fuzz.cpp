// Arbitrary text configs of lonvar-remote, over a command line that set some options:
// each is taken or refused with one line that names the file and the line, and what the
// command line set is never changed by the file.
#include "linux/rules/remote_options.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* args[] = {"lonvar-remote", "--port", "/dev/ttyUSB0", "--allow", "10.0.0.0/8"};
    RemoteOptions options;
    std::string error;
    if (!remote_parse_options(5, args, &options, &error)) std::abort();
    const std::string file = "/etc/lonvar/lonvar-remote.conf";
    if (!remote_apply_conf_text(text, file, &options, &error)) {
        if (error.rfind(file + ":", 0) != 0 || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (options.port_device != "/dev/ttyUSB0" || options.allow.size() != 1) std::abort();
    if (options.net != RemoteNet::from_config && (options.net_port < 1 || options.net_port > 65535)) std::abort();
    return 0;
}
