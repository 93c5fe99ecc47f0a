// link_open: the network half of the Open action, with its connect log.
#include "station/link/link.h"

#include "station/station_state.h"
#include "station/link/link_key_setup.h"
#include "station/view.h"
#include "peer/dotted_address.h"
#include "peer/peer_auth.h"
#include "peer/peer_link.h"
#include "settings/settings_record.h"

#include <cstring>
#include <string>

namespace {

constexpr int keyed_listen_backlog = 128;

void log(const char* text) { log_append(text); }

// A Client's try again logs only what failed: the pane gets one line per try.
void step(const char* text) {
    if (!station.client_relink.opening_quietly) log(text);
}

// A failure's line: what failed, then the system's own number for it.
void log_failure(const char* what) { log((std::string(what) + net_last_failure().code).c_str()); }

int fail_releasing_library() {
    net_cleanup();
    peer_link.library_held = false;
    return 0;
}

int fail_closing_socket() {
    peer_close_socket(peer_link.link_socket);
    return fail_releasing_library();
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The host entry, logged. False after logging why not.
bool find_host(NetHost* host) {
    // A config file may hold a host text without its terminating zero.
    char host_text[settings_text_size + 1] = {};
    std::memcpy(host_text, settings.host, settings_text_size);
    const bool server = net_mode(peer_link_flags()) == net_mode_server;
    bool found;
    if (server && (settings.net_flags & net_address_override) == 0 && peer_link.server_listens_everywhere) {
        host->address = 0;  // INADDR_ANY
        step("\r\nIP: 0.0.0.0 (every address)");
        return true;
    }
    if (server && (settings.net_flags & net_address_override) == 0) {
        char name[128] = {};
        if (!net_host_name(name, sizeof name)) {
            log_failure("\r\ngethostname: ");
            return false;
        }
        found = net_lookup_name(name, host);
    } else if (letter(host_text[0])) {
        found = net_lookup_name(host_text, host);
    } else {
        std::uint32_t address;
        if (!dotted_address_parse(host_text, &address)) {
            log("\r\nThe IPv4 address entered is not legal");
            return false;
        }
        found = net_lookup_address(address, host);
        if (!found) {
            // The reverse name is only shown: an address without one (a LAN address,
            // a home line without a PTR record) is still a place to connect to.
            dotted_address_format(address, host->official_name, sizeof host->official_name);
            host->address = address;
            found = true;
        }
    }
    if (!found) {
        const NetError error = net_last_failure().error;
        if (error == net_error_host_not_found)
            log("\r\nError: Host not found");
        else if (error == net_error_no_data)
            log("\r\nError: Data record not found");
        else
            log_failure("\r\nFunction failed with error: ");
        return false;
    }
    host->official_name[sizeof host->official_name - 1] = 0;
    step("\r\nOfficial name: ");
    step(host->official_name);
    char dotted[16];
    dotted_address_format(host->address, dotted, sizeof dotted);
    step("\r\nIP: ");
    step(dotted);
    return true;
}

int open_server() {
    step("\r\nbind()...");
    if (net_bind(peer_link.link_socket, peer_link.link_address, peer_link.link_port) != net_ok) {
        log("\r\nbind() failed.");
        return fail_closing_socket();
    }
    show_link_status("Listening for Request....");
    step("listen()");
    // Keyed, stations that connect at once prove the key side by side, and strangers that
    // knock over and over must not fill the system's queue of connections not yet
    // accepted: a station whose connect finds it full waits a second or more to try again.
    const int backlog = peer_auth_keyed() ? keyed_listen_backlog : 1;
    if (net_listen(peer_link.link_socket, backlog) != net_ok) {
        log("\r\nlisten() failed.");
        return fail_closing_socket();
    }
    step("\r\nActivate Async Mode");
    if (net_notify(peer_link.link_socket, net_event_read | net_event_accept | net_event_close) != net_ok) {
        log("\r\nWSAAsyncSelect() failed.");
        return fail_closing_socket();
    }
    station.peer_pending = 1;
    return 1;
}

int open_client() {
    step("\r\nActivate Async Mode");
    if (net_notify(peer_link.link_socket, net_event_read | net_event_connect | net_event_close) != net_ok) {
        log("\r\nWSAAsyncSelect() failed.");
        return fail_closing_socket();
    }
    step("\r\nTry connecting to Server");
    const NetError result = net_connect(peer_link.link_socket, peer_link.link_address, peer_link.link_port);
    // The socket is non-blocking now: the connect completes later, as a notification.
    if (result != net_ok && result != net_error_would_block) return fail_closing_socket();
    station.peer_pending = 1;
    show_link_status("Waiting...");
    return 1;
}

int open_link() {
    const bool server = net_mode(peer_link_flags()) == net_mode_server;
    step("\r\nInitializing Winsock ");
    if (!net_startup()) {
        log_failure("\r\nWSAStartup failed: ");
        return 0;
    }
    peer_link.library_held = true;
    step(server ? "Server..." : "Client...");

    NetHost host{};
    if (!find_host(&host)) return fail_releasing_library();

    const NetSocket socket = net_stream_socket();
    if (socket == no_socket) {
        log_failure("\r\nError at socket(): ");
        return fail_releasing_library();
    }
    {
        PeerSendGuard guard;
        peer_link.link_socket = socket;
    }
    peer_link.link_address = host.address;
    peer_link.link_port = static_cast<std::uint16_t>(settings.tcp_port & 0xFFFF);
    return server ? open_server() : open_client();
}

}  // namespace

namespace {

int open_with(std::uint32_t flags) {
    if (station.link_key_blocks_link) {
        // A key that is there but cannot be used never means "link without one".
        log(("\r\nNo link: " + station.link_key_problem).c_str());
        return 0;
    }
    // The link goes by the mode and role of this moment until Close.
    peer_link_hold_flags(flags);
    const int opened = open_link();
    if (opened == 0) peer_link_let_go_flags();
    return opened;
}

}  // namespace

int link_open() { return open_with(settings.net_flags); }

int link_open_again() {
    const std::uint32_t flags = peer_link_flags();
    link_close();
    station.client_relink.opening_quietly = true;
    const int opened = open_with(flags);
    station.client_relink.opening_quietly = false;
    return opened;
}
