// lonvar-remote: a RemoteSide without a screen, for the small Linux box beside the
// transmitter. It runs the station's own Open action, then plays the window thread's
// part in one poll loop: socket notices, the 2000 ms keep-alive tick and what the keyer
// reader asks of the window arrive there one at a time, in order. SIGTERM, SIGINT, SIGHUP
// and SIGQUIT let go of the key and close the station as its Close action does; every other
// signal that would end or stop it lets go of the key first (linux/remote_signals.h).
#include "station/station_state.h"
#include "station/console_start.h"
#include "station/link/link.h"
#include "station/link/refusal_log.h"
#include "peer/peer_link.h"
#include "station/keyer_open.h"
#include "station/relay.h"
#include "resources/version.h"
#include "settings/settings.h"
#include "settings/settings_record.h"

#include "station/clock.h"
#include "station/view.h"
#include "linux/headless_window.h"
#include "linux/main_thread.h"
#include "linux/monotonic.h"
#include "linux/accept_policy.h"
#include "linux/net_poll.h"
#include "station/link/client_relink.h"
#include "station/link/reconnect_pause.h"
#include "linux/remote_claims.h"
#include "linux/remote_operators.h"
#include "linux/rules/remote_options.h"
#include "linux/secret_file_mode.h"
#include "linux/remote_signals.h"
#include "station/link/timed_paddle.h"
#include "linux/serial_port_posix.h"
#include "linux/status_site.h"
#include "linux/stdout_lines.h"
#include "linux/tx_log_file.h"
#include "station/tx_record.h"

#include "peer/dotted_address.h"
#include "peer/link_key.h"
#include "peer/peer_auth.h"
#include "peer/peer_datagram.h"
#include "station/link/link_key_setup.h"
#include "station/link/link_operator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int exit_stopped = 0;
constexpr int exit_open_failed = 1;
constexpr int exit_usage = 2;

constexpr std::uint64_t keepalive_ms = 2000;

// Connections from addresses --allow does not name, logged at a bounded rate.
RefusalLog not_allowed_refusals;

// --operators: the file, looked at every operators_watch_ms (next_look: when next; 0: no file).
OperatorsWatch operators_watch;
std::uint64_t operators_next_look = 0;

std::string operators_in_force_text(const OperatorList& list) {
    std::size_t listening = 0;
    for (const OperatorEntry& entry : list.entries) listening += entry.may_key ? 0 : 1;
    if (list.entries.empty()) return "no operator: nobody may link";
    return std::to_string(list.entries.size()) + " operators (" + std::to_string(listening) +
           " may only listen); only a station holding one of their keys may link";
}

// A changed operators file is in force at once; one that cannot be used leaves the list
// that is in force as it was (a half-written file must not shut everyone out or let a
// removed operator stay linked by mistake: it says so, and the next good save counts).
void look_at_operators(std::uint64_t now) {
    if (operators_next_look == 0 || now < operators_next_look) return;
    operators_next_look = now + operators_watch_ms;
    OperatorList list;
    std::string error;
    const std::size_t before = operators_watch.in_force;
    switch (remote_operators_look(operators_watch, &list, &error)) {
    case OperatorsLook::same: return;
    case OperatorsLook::unusable:
        operators_watch.in_force = before;
        print_event("remote", error + "; the " + std::to_string(before) + " operators in force stay");
        return;
    case OperatorsLook::changed: break;
    }
    headless_flush_log();
    print_event("remote", "operators " + operators_watch.path + " changed: " + operators_in_force_text(list));
    link_operators_put(list);
    headless_flush_log();
}

int usage_error(const std::string& text) {
    std::fprintf(stderr, "lonvar-remote: %s\n", text.c_str());
    return exit_usage;
}

void log_line(const std::string& text) { log_append(("\r\n" + text).c_str()); }

bool is_server() { return net_mode(settings.net_flags) == net_mode_server; }

void say_where_it_listens() {
    char address[16];
    dotted_address_format(peer_link.link_address, address, sizeof address);
    print_event("remote", std::string("listening on ") + address + ":" + std::to_string(peer_link.link_port) +
                              (peer_link.link_address == 0 ? " (every address)" : ""));
}

// The link's life as the loop sees it: a Client connects again after a growing pause
// whenever its connection fails or drops; a Server whose listening ended (a failed
// accept) listens again the same way.
struct Relink {
    bool waiting = false;       // an attempt is under way or the link is up
    LinkTry attempt;
    std::uint64_t retry_at = 0; // when the next attempt starts; 0: none planned
    unsigned attempts = 0;
    ReconnectPause pause;
};

void plan_retry(Relink& relink, std::uint64_t now) {
    relink.waiting = false;
    relink.attempt = LinkTry{};
    const unsigned pause = reconnect_pause_take(relink.pause);
    relink.retry_at = now + pause;
    char text[80];
    std::snprintf(text, sizeof text, "Link down: next attempt in %u s", pause / 1000);
    log_line(text);
}

void watch_link(Relink& relink, std::uint64_t now) {
    if (!relink.waiting) return;
    if (link_try_over(relink.attempt, relink.pause, !is_server())) plan_retry(relink, now);
}

void try_again(Relink& relink, std::uint64_t now) {
    relink.retry_at = 0;
    ++relink.attempts;
    char text[64];
    std::snprintf(text, sizeof text, "Connect attempt %u", relink.attempts);
    log_line(text);
    link_close();  // what is left of the last connection
    if (link_open() != 0) {
        relink.waiting = true;
        if (is_server()) say_where_it_listens();
    } else {
        plan_retry(relink, now);
    }
}

std::uint64_t earliest(std::uint64_t a, std::uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// An unplugged keyer (a USB adapter) whose device is there again is attached anew, the
// release first; tried at every keep-alive tick while its reads fail and the device path
// exists. An unattended site must not read "Port Failing" until someone restarts it.
void reattach_keyer_if_back() {
    struct stat device;
    if (!station.keyer_port_failing || stat(keyer_device.c_str(), &device) != 0) return;
    const bool back = keyer_reattach_for_station() != 0;
    headless_flush_log();
    print_event("remote", "keyer " + keyer_device +
                              (back ? " is back: reattached, key released first" : " is there but does not answer yet"));
}

// Stopped (Ctrl+Z in an ssh session), the station answers nothing and its operator is not
// there to let go: the key and everything asked of it go first, as at a silent link, with
// what waits to be played out, so that nothing keys again after SIGCONT until asked anew.
void stop_with_the_key_up(int number) {
    const std::string name = signal_name(number);
    log_line(name + ": releasing the key and stopping");
    relay_items_reset();
    playout_drop(station.timed_paddle.playout);
    tx_record_ends_all(TxEnd::signal);
    station_session_ending();  // returns once the release is on the line
    headless_flush_all();
    remote_signals_default_action(number);
    log_line("Going on after " + name + ": nothing keyed until asked anew");
}

// One poll, then at most one socket notice, the calls other threads wait for, the ticks
// and the echo line's quiet flush. Returns the signal that ends the run, or 0.
int loop_turn(Relink& relink, std::uint64_t& next_tick, std::uint64_t& next_pace) {
    std::vector<pollfd> fds;
    fds.push_back({remote_signals_fd(), POLLIN, 0});
    fds.push_back({main_thread_wake_fd(), POLLIN, 0});
    net_poll_fill(fds);

    headless_flush_log();
    std::uint64_t now = monotonic_ms();
    // The link's short deadlines run only while a peer is connected.
    if (!link_pace_wanted()) next_pace = 0;
    else if (next_pace == 0) next_pace = now + link_pace_ms;
    const std::uint64_t deadline =
        earliest(earliest(earliest(earliest(earliest(next_tick, headless_echo_deadline()), relink.retry_at), next_pace),
                          net_datagram_repeat_due_ms()),
                 earliest(status_site_due_ms(), operators_next_look));
    // Timed paddle changes are due to the microsecond; everything else to the millisecond.
    const std::uint64_t now_us = clock_us();
    std::uint64_t wait_us = deadline <= now ? 0 : (deadline - now) * 1000;
    if (std::uint64_t due_us = 0; timed_paddle_next_due(&due_us)) wait_us = due_us <= now_us ? 0 : std::min(wait_us, due_us - now_us);
    const timespec timeout{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
    if (ppoll(fds.data(), fds.size(), &timeout, remote_signals_wait_mask()) < 0 && errno != EINTR) return SIGTERM;

    // The caught signals come in only during the wait above; each is taken the turn it came.
    while (const int number = remote_signals_take()) {
        if (signal_course(number) != SignalCourse::release_then_stop) return number;
        stop_with_the_key_up(number);
    }
    if ((fds[1].revents & POLLIN) != 0) main_thread_serve();

    const NetPollResult polled = net_poll_take(fds.data() + 2, fds.size() - 2);
    if (polled.what == NetPolled::refused) {
        if (refusal_log_take(not_allowed_refusals, monotonic_ms())) {
            char address[16];
            dotted_address_format(polled.address, address, sizeof address);
            log_line(std::string("Refused a connection from ") + address + ": not an allowed address");
        }
    } else if (polled.what == NetPolled::event) {
        on_socket_event(polled.event, polled.error);
        net_poll_after_event();
    }

    timed_paddle_play();
    now = monotonic_ms();
    if (const std::uint64_t repeat = net_datagram_repeat_due_ms(); repeat != 0 && now >= repeat) {
        net_datagram_repeat_taken();
        peer_datagram_repeat();
    }
    if (now >= next_tick) {
        link_keepalive_tick();
        reattach_keyer_if_back();
        next_tick += keepalive_ms;
        if (next_tick <= now) next_tick = now + keepalive_ms;  // no burst of ticks after a stall
    }
    if (next_pace != 0 && now >= next_pace) {
        link_pace_tick();
        next_pace = now + link_pace_ms;
    }
    headless_echo_idle(now);
    look_at_operators(now);
    if (const unsigned held = refusal_log_held(not_allowed_refusals, now); held != 0)
        log_line(std::to_string(held) + " more connections refused: not an allowed address");
    watch_link(relink, now);
    if (relink.retry_at != 0 && now >= relink.retry_at) try_again(relink, now);
    status_site_tick(monotonic_ms());
    return 0;
}

// --new-key: a fresh key in a new file only its owner may read. Nothing of the key is
// printed; an existing file is never replaced (it may be the key the other station has).
int write_new_key(const std::string& path) {
    LinkKey key{};
    if (!link_key_generate(&key)) {
        std::fprintf(stderr, "lonvar-remote: no random bytes for a link key\n");
        return exit_usage;
    }
    std::string text = link_key_text(key);
    link_wipe(&key, sizeof key);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "lonvar-remote: link key file %s: %s\n", path.c_str(), std::strerror(errno));
        return exit_usage;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    link_wipe(text.data(), text.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "lonvar-remote: link key file %s: could not be written\n", path.c_str());
        unlink(path.c_str());
        return exit_usage;
    }
    std::printf("lonvar-remote: wrote a new link key to %s (mode 0600). Copy it to the other station as\n"
                "lonvar.key beside its config file, by a way no one else reads (a USB stick, scp).\n",
                path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    RemoteOptions options;
    std::string error;
    if (!remote_parse_options(argc, argv, &options, &error)) return usage_error(error + " (see --help)");
    if (options.help) {
        std::fputs(remote_usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lonvar-remote %s\n", LONVAR_VERSION_TEXT);
        return 0;
    }
    if (!options.new_key.empty()) return write_new_key(options.new_key);
    struct stat device;
    if (stat(options.port_device.c_str(), &device) != 0)
        return usage_error("keyer device " + options.port_device + ": " + std::strerror(errno));
    if (options.config_path.size() >= sizeof settings_state.config_path)
        return usage_error("config file path too long: " + options.config_path);
    // Before anything is read or written: a second lonvar-remote on this file or keyer
    // would overwrite the first one's saves or key its transmitter from another link.
    std::string claim_note;
    if (!remote_claim(options.config_path, options.port_device, &error, &claim_note)) return usage_error(error);
    if (!claim_note.empty()) print_event("remote", claim_note);

    keyer_device = options.port_device;
    std::snprintf(settings_state.config_path, sizeof settings_state.config_path, "%s", options.config_path.c_str());
    net_allow_only(options.allow);
    station.timed_paddle.playout_offered = options.paddle_playout;
    station.timed_paddle.fixed_delay_us = static_cast<std::int64_t>(options.paddle_delay_ms) * 1000;
    station.tx.limit_s = options.tx_timeout_s;
    const std::string tx_log_path = options.tx_log_off       ? ""
                                    : options.tx_log.empty() ? path_beside_config(options.config_path.c_str(), "lonvar-tx.csv")
                                                             : options.tx_log;
    tx_log_use(tx_log_path);
    status_site_use_transmit_log(tx_log_path, options.tx_timeout_s);
    // A box beside the transmitter is reached from elsewhere: without an address in the
    // config file it listens on all of them, and --allow says who may connect.
    peer_link.server_listens_everywhere = true;
    // The link key, before anything listens: a key file that is there but cannot be used
    // is an error, never a quiet "no key"; so is one that others may read or change.
    const std::string key_path =
        options.key_file.empty() ? link_key_path_beside(options.config_path.c_str()) : options.key_file;
    LinkKeySetup key_setup = LinkKeySetup::none;
    std::string operators_text;
    if (!options.operators_file.empty()) {
        if (!link_crypto_ready()) return usage_error(std::string("cannot authenticate the link here: ") + link_crypto_missing());
        operators_watch.path = options.operators_file;
        OperatorList list;
        if (!remote_operators_read(operators_watch, &list, &error)) return usage_error(error);
        operators_text = operators_in_force_text(list);
        link_operators_put(list);
        peer_auth_end();  // between connections nothing is taken or sent until a handshake starts
        operators_next_look = 1;
        key_setup = LinkKeySetup::keyed;
    } else {
        bool missing = false;
        if (!secret_file_mode_ok("link key file", key_path, &missing, &error)) return usage_error(error);
        if (missing && !options.key_file.empty())
            return usage_error("link key file " + key_path + ": " + std::strerror(ENOENT));
        key_setup = link_key_setup(key_path);
        if (key_setup == LinkKeySetup::blocked) return usage_error(station.link_key_problem);
    }
    if (key_setup == LinkKeySetup::none && options.require_key)
        return usage_error("no link key (" + key_path + " is not there) and no --operators, and --require-key is given");
    if (!remote_signals_catch() || !main_thread_init()) return usage_error(std::string("start-up: ") + std::strerror(errno));

    // The config file: loaded (or made with the defaults) as the program does. One that
    // is there but cannot be read has been reported on stderr and is left as it is.
    if (!console_init()) return exit_usage;
    remote_apply_network(options, &settings);
    const std::uint32_t mode = net_mode(settings.net_flags);
    if (mode != net_mode_server && mode != net_mode_client)
        return usage_error("config file " + options.config_path +
                           " has the network off; give --listen [ADDRESS:]PORT or --connect HOST:PORT, or set"
                           " Net Server or Net Client in its setup");
    // This station is the RemoteSide whatever role the file was made for, and it keys
    // its own keyer on the given device.
    if (net_role(settings.net_flags) != net_role_remote_side)
        print_event("remote", "the config file's role is not RemoteSide: running as RemoteSide");
    if ((settings.net_flags & net_local_keyer_off) != 0)
        print_event("remote", "the config file has the local keyer off: attaching it all the same");
    settings.net_flags = (settings.net_flags & ~net_role_mask) | net_role_remote_side;
    settings.net_flags &= ~net_local_keyer_off;
    // Unattended, the station comes up the same way after every restart: what a
    // ControlPoint loads lasts for its link, and the config file keeps the operator's block.
    station.peer_loads_last_for_link = true;

    print_event("remote", std::string("lonvar-remote ") + LONVAR_VERSION_TEXT + ", " +
                              (is_server() ? "Server" : "Client") + ", keyer " + keyer_device + ", config " +
                              options.config_path);

    print_event("remote", (options.tx_timeout_s == 0 ? std::string("no transmit time-out")
                                                      : "transmit time-out " + std::to_string(options.tx_timeout_s) + " s") +
                              ", transmit log " + (tx_log_path.empty() ? std::string("off") : tx_log_path));
    if (!operators_text.empty())
        print_event("remote", "operators " + options.operators_file + ": " + operators_text);
    else if (key_setup == LinkKeySetup::keyed)
        print_event("remote", "link key " + key_path + ": only a station with the same key may link");
    else
        print_event("remote", "WARNING: no link key (" + key_path +
                                  " is not there): anyone who reaches this station's port can key the transmitter;"
                                  " give --key-file or --operators (--require-key makes this an error)");
    if (!is_server() && !options.allow.empty())
        print_event("remote", "--allow has no effect on a Client: it chooses whom it connects to");

    Relink relink;
    const int opened = station_open();
    headless_flush_log();
    int exit_code = exit_stopped;
    int stop_signal = 0;
    if (opened != 0) {
        relink.waiting = true;
        if (is_server()) say_where_it_listens();
        station.pause_on = 0;
    } else if (station.keyer_online == 0 || is_server()) {
        // No keyer, or no listening socket: nothing this run can do. The service manager
        // starts it again.
        exit_code = exit_open_failed;
    } else {
        plan_retry(relink, monotonic_ms());
    }

    if (exit_code == exit_stopped) {
        // Its page is a window on the station, never a part of it: one that cannot be
        // served leaves the station running.
        status_site_start(options.status);
        std::uint64_t next_tick = monotonic_ms() + keepalive_ms;
        std::uint64_t next_pace = 0;
        while ((stop_signal = loop_turn(relink, next_tick, next_pace)) == 0) {
        }
        log_line(signal_name(stop_signal) + ": releasing the key and closing");
    }
    status_site_stop();
    // The Close action: the key let go first, then save, the keyer's close bytes after
    // the release, and the link closed. What a signal stopped, the log says so.
    if (stop_signal != 0) tx_record_ends_all(TxEnd::signal);
    station_close();
    headless_flush_all();
    print_event("remote", exit_code == exit_stopped ? "closed" : "could not open; closed");
    if (stop_signal != 0 && signal_course(stop_signal) == SignalCourse::close_then_end) {
        // Not a request to stop: the parent (a service manager that restarts on failure)
        // learns what ended it, as if the key had not been let go first.
        print_event("remote", "ending by " + signal_name(stop_signal) + ", as that signal does");
        remote_signals_default_action(stop_signal);
        return 128 + stop_signal;  // not reached: the default of each such signal ends the process
    }
    return exit_code;
}
