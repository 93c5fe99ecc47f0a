// The link's lifecycle: opening with its connect log, the socket notifications, the
// keep-alive and the two teardowns.
#include "peer_fixture.h"


namespace {

class PeerLinkTest : public PeerStation {
protected:
    void SetUp() override {
        PeerStation::SetUp();
        fake_net.names["shack"] = fake_host("shack.lan", 192, 168, 1, 5);
        fake_net.names["remote.example"] = fake_host("remote.example", 10, 9, 8, 7);
        fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
        std::snprintf(settings.host, sizeof settings.host, "127.0.0.1");
    }

    // Queues the connection before raising the notice, because the handler takes the socket from
    // the queue while it runs. The same socket number is used at each call.
    void accept_next() {
        fake_net.pending_accepts.push_back(client);
        on_socket_event(net_event_accept);
    }

    static std::string log_of_start(const char* mode) {
        return std::string("\r\nInitializing Winsock ") + mode;
    }
};

TEST_F(PeerLinkTest, AServerBindsToItsOwnHostNameAndListens) {
    set_station(net_mode_server, net_role_converse);
    // The sum is 69426, which does not fit in 16 bits; cut to the low 16 it is 3890 again, the
    // port seen in the bind request.
    settings.tcp_port = 0x10000 + 3890;  // only the low 16 bits count
    EXPECT_EQ(link_open(), 1);
    EXPECT_EQ(typing_pane(), log_of_start("Server...") +
                                 "\r\nOfficial name: shack.lan\r\nIP: 192.168.1.5\r\nbind()...listen()\r\nActivate Async Mode");
    // The whole sequence is compared, so the order counts: the socket is bound before it listens,
    // and notifications are asked for last.
    EXPECT_EQ(fake_net.record(), (Requests{"startup", "lookup name shack", "socket 100", "bind 100 192.168.1.5:3890",
                                           "listen 100 1", "notify 100 0x29"}));
    EXPECT_EQ(fake_window.text(Shown::link_status), "Listening for Request....");
    // Pending without connected is the state of a Server that listens and has no station yet;
    // accepting one turns both values round.
    EXPECT_EQ(station.peer_pending, 1u);
    EXPECT_EQ(station.peer_connected, 0u);
}

TEST_F(PeerLinkTest, AServerWithTheOverrideBindsToTheHostText) {
    set_station(net_mode_server, net_role_converse);
    settings.net_flags |= net_address_override;
    EXPECT_EQ(link_open(), 1);
    // With the override the host text is looked up as an address, in place of the machine's own
    // name. The indices follow the order of the open: startup, lookup, socket, bind.
    EXPECT_EQ(fake_net.record()[1], "lookup address 127.0.0.1");
    EXPECT_EQ(fake_net.record()[3], "bind 100 127.0.0.1:3890");
}

TEST_F(PeerLinkTest, AClientConnectsByNameOrByAddress) {
    set_station(net_mode_client, net_role_control_point);
    std::snprintf(settings.host, sizeof settings.host, "remote.example");
    EXPECT_EQ(link_open(), 1);
    EXPECT_EQ(typing_pane(), log_of_start("Client...") +
                                 "\r\nOfficial name: remote.example\r\nIP: 10.9.8.7\r\nActivate Async Mode"
                                 "\r\nTry connecting to Server");
    // The Client asks for notifications before it connects, since the outcome of the connect
    // reaches it as such a notice. Its event mask also differs from the Server's.
    EXPECT_EQ(fake_net.record(), (Requests{"startup", "lookup name remote.example", "socket 100", "notify 100 0x31",
                                           "connect 100 10.9.8.7:3890"}));
    EXPECT_EQ(fake_window.text(Shown::link_status), "Waiting...");
    EXPECT_EQ(station.peer_pending, 1u);
}

TEST_F(PeerLinkTest, ADottedAddressWithoutAReverseNameStillConnects) {
    set_station(net_mode_client, net_role_control_point);
    // The fake has no entry for this address, so the reverse lookup finds nothing. The dotted text
    // then serves as the official name in the log, and the connect goes ahead.
    std::snprintf(settings.host, sizeof settings.host, "10.0.0.42");
    EXPECT_EQ(link_open(), 1);
    EXPECT_NE(typing_pane().find("\r\nOfficial name: 10.0.0.42\r\nIP: 10.0.0.42\r\n"), std::string::npos);
    EXPECT_EQ(fake_net.record().back(), "connect 100 10.0.0.42:3890");
}

TEST_F(PeerLinkTest, AHostTextThatIsNoAddressIsRefused) {
    set_station(net_mode_client, net_role_control_point);
    // The texts try one rule each: a part above 255, three parts, five parts, an empty part, a
    // blank at either end, a sign, a part of four digits and a trailing letter.
    for (const char* text : {"", "1.2.3.300", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.4 ", " 1.2.3.4", "-1.2.3.4",
                             "0001.2.3.4", "1.2.3.4x"}) {
        fake_window.reset();
        fake_net.reset();
        std::snprintf(settings.host, sizeof settings.host, "%s", text);
        EXPECT_EQ(link_open(), 0) << text;
        EXPECT_EQ(typing_pane(), log_of_start("Client...") + "\r\nThe IPv4 address entered is not legal") << text;
        // The text is judged after the library has started but before a lookup or a socket, so the
        // cleanup is all there is to undo.
        EXPECT_EQ(fake_net.record(), (Requests{"startup", "cleanup"})) << text;
    }
}

TEST_F(PeerLinkTest, AHostTextWithoutItsEndingZeroIsReadNoFurther) {
    set_station(net_mode_client, net_role_control_point);
    // Fills the array to its last byte, leaving no ending zero. A reader that relied on one would
    // run on into the settings that follow; the open must stop at the array's size and refuse the
    // text.
    std::memset(settings.host, '7', sizeof settings.host);
    EXPECT_EQ(link_open(), 0);
    EXPECT_NE(typing_pane().find("not legal"), std::string::npos);
}

TEST_F(PeerLinkTest, ANameThatDoesNotResolveSaysWhy) {
    set_station(net_mode_client, net_role_control_point);
    std::snprintf(settings.host, sizeof settings.host, "nowhere.example");
    // The first two errors have wording of their own; 10093 stands for the rest, which are logged
    // by number.
    const std::pair<int, const char*> cases[] = {{11001, "\r\nError: Host not found"},
                                                 {11004, "\r\nError: Data record not found"},
                                                 {10093, "\r\nFunction failed with error: 10093"}};
    for (const auto& [error, text] : cases) {
        fake_window.reset();
        fake_net.reset();
        fake_net.lookup_error = error;
        EXPECT_EQ(link_open(), 0);
        EXPECT_EQ(typing_pane(), log_of_start("Client...") + text);
        // Startup and cleanup must balance on this path too: a count above zero would mean that a
        // failed open still holds the socket library.
        EXPECT_EQ(fake_net.library_count, 0) << text;
        EXPECT_TRUE(fake_net.open_sockets.empty());
    }
}

// Each failure of the open: its log line, and nothing left held.
struct OpenFailure {
    const char* name;
    std::uint32_t mode;
    // Sets one failure in the fake. A plain function pointer is enough because the lambdas below
    // capture nothing; they work on the global fake_net.
    void (*script)();
    const char* log_ends_with;
    // What the status line still shows afterwards: empty if the open failed before writing a
    // status, otherwise the text already written, since a failed open does not clear it.
    const char* status;
};

class PeerOpenFailure : public PeerLinkTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(PeerOpenFailure, LogsWhyAndReleasesEverything) {
    set_station(GetParam().mode, net_role_converse);
    GetParam().script();
    EXPECT_EQ(link_open(), 0);
    const std::string log = typing_pane();
    const std::string ending = GetParam().log_ends_with;
    // Takes as many characters from the end of the log as the ending has. The min keeps the
    // subtraction from going below zero and wrapping round when the log is the shorter of the two;
    // the comparison then simply fails and prints the log.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), ending.size())), ending) << log;
    EXPECT_EQ(fake_net.library_count, 0);
    EXPECT_TRUE(fake_net.open_sockets.empty());
    EXPECT_EQ(station.peer_pending, 0u);
    EXPECT_EQ(fake_window.text(Shown::link_status), GetParam().status);
    EXPECT_EQ(peer_link.link_socket, no_socket);
}

// One case for each step, in the order the open takes them. The Server's status is written between
// bind and listen, so Bind leaves it empty while Listen and ServerNotify leave "Listening for
// Request....". A connect that fails at once adds no log line of its own, and "Waiting..." is not
// shown.
INSTANTIATE_TEST_SUITE_P(
    Steps, PeerOpenFailure,
    ::testing::Values(
        OpenFailure{"Startup", net_mode_server, [] { fake_net.startup_error = 10091; }, "\r\nWSAStartup failed: 10091", ""},
        OpenFailure{"HostName", net_mode_server, [] { fake_net.host_name_result = -1; }, "Server...\r\ngethostname: -1", ""},
        OpenFailure{"Socket", net_mode_client, [] { fake_net.socket_fails = true; }, "\r\nError at socket(): 10024", ""},
        OpenFailure{"Bind", net_mode_server, [] { fake_net.bind_result = 10048; }, "\r\nbind()...\r\nbind() failed.", ""},
        OpenFailure{"Listen", net_mode_server, [] { fake_net.listen_result = 10022; }, "listen()\r\nlisten() failed.",
                    "Listening for Request...."},
        OpenFailure{"ServerNotify", net_mode_server, [] { fake_net.notify_result = 10022; },
                    "\r\nActivate Async Mode\r\nWSAAsyncSelect() failed.", "Listening for Request...."},
        OpenFailure{"ClientNotify", net_mode_client, [] { fake_net.notify_result = 10022; },
                    "\r\nActivate Async Mode\r\nWSAAsyncSelect() failed.", ""},
        OpenFailure{"Connect", net_mode_client, [] { fake_net.connect_result = 10051; }, "\r\nTry connecting to Server", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// lonvar-remote: a Server without the override listens on every address, whatever its
// host name gives; with the override, on the host text's address as ever.
TEST_F(PeerLinkTest, AServerToldToListenEverywhereBindsTheAnyAddress) {
    set_station(net_mode_server, net_role_remote_side);
    // The flag counts only while the override is off. No lookup appears in the record below, so a
    // machine whose own name does not resolve can still listen.
    peer_link.server_listens_everywhere = true;
    settings.tcp_port = 3890;
    EXPECT_EQ(link_open(), 1);
    EXPECT_EQ(typing_pane(), log_of_start("Server...") +
                                 "\r\nIP: 0.0.0.0 (every address)\r\nbind()...listen()\r\nActivate Async Mode");
    EXPECT_EQ(fake_net.record(), (Requests{"startup", "socket 100", "bind 100 0.0.0.0:3890", "listen 100 1",
                                           "notify 100 0x29"}));

    // The first open must be ended before the second, and the record emptied, so that index 3
    // below is the bind of the second open: startup, lookup, socket, bind.
    link_close();
    fake_net.reset();
    settings.net_flags |= net_address_override;
    fake_net.addresses[fake_address(127, 0, 0, 1)] = fake_host("localhost", 127, 0, 0, 1);
    EXPECT_EQ(link_open(), 1);
    EXPECT_EQ(fake_net.record()[3], "bind 100 127.0.0.1:3890");
}

TEST_F(PeerLinkTest, AServerAcceptsLoadsTheRemoteAndListensAgainAfterItLeaves) {
    set_station(net_mode_server, net_role_control_point);
    settings.net_flags |= net_address_override;
    ASSERT_EQ(link_open(), 1);
    accept_next();
    EXPECT_NE(typing_pane().find("\r\nAccepting Request...."), std::string::npos);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_EQ(station.peer_pending, 0u);
    // Its opening packets, then its announce of the link extensions.
    EXPECT_EQ(sent(), (Packets{{PEER_LOAD_DEFAULTS, 0}, {PEER_EXTENSION, extension_announce}}));

    // The notice alone does not end a connection; the handler looks at the socket, so the fake has
    // to report the peer as gone as well.
    fake_net.peer_closed[client] = true;
    on_socket_event(net_event_close);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connection Closed");
    EXPECT_EQ(station.peer_connected, 0u);
    // A Server falls back to waiting when its station leaves: the client socket is closed, but the
    // listener and the library stay, which lets the next accept work without another open.
    EXPECT_EQ(station.peer_pending, 1u);
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_TRUE(fake_net.is_open(listener));
    EXPECT_TRUE(link_standing());  // still listening: nothing to start again

    // The next station gets the same socket number, so the mark left by the first would make the
    // new connection look closed from the start.
    fake_net.peer_closed.clear();
    accept_next();  // the next station, with no operator action
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");

    // The operator's Close goes further than a station leaving: it closes the listener too and
    // gives the library back.
    link_close();
    EXPECT_EQ(fake_window.text(Shown::link_status), "Network Connection Closed");
    EXPECT_TRUE(fake_net.open_sockets.empty());
    EXPECT_EQ(fake_net.library_count, 0);
    EXPECT_EQ(station.peer_connected + station.peer_pending, 0u);
}

TEST_F(PeerLinkTest, ASecondStationIsSentAwayAndTheFirstKept) {
    linked(net_mode_server, net_role_converse);
    fake_net.pending_accepts.push_back(8);
    on_socket_event(net_event_accept);
    EXPECT_FALSE(fake_net.is_open(8));
    // The refused socket was accepted and then closed. The link must still point to the first
    // station, or later sends would go to the wrong one.
    EXPECT_EQ(peer_link.client_socket, client);
    EXPECT_EQ(station.peer_connected, 1u);

    EXPECT_EQ(typing_pane(), "\r\nA second station was refused");

    // A close notice meant for the station sent away finds the connection alive.
    on_socket_event(net_event_close);
    EXPECT_EQ(station.peer_connected, 1u);
    // The flag alone could be stale, so a packet is sent as well to show that the first station's
    // socket still works.
    peer_send(PEER_CLEAR, 0, 0, nullptr);
    EXPECT_EQ(sent(), (Packets{{PEER_CLEAR, 0}}));
}

TEST_F(PeerLinkTest, AFloodOfSecondStationsIsLoggedOnceAndCountedOnce) {
    linked(net_mode_server, net_role_converse);
    auto refuse = [](int n) {
        for (int i = 0; i < n; ++i) {
            fake_net.pending_accepts.push_back(8);
            on_socket_event(net_event_accept);
        }
    };
    // The first refusal is logged at once and opens the window; the other 499 are just counted.
    refuse(500);
    // One millisecond before the window ends the tick must stay silent. At the full window it
    // writes the count, and the second tick there shows that the count was cleared with the
    // writing.
    fake_window.now_ms = refusal_log_window_ms - 1;
    link_keepalive_tick();
    EXPECT_EQ(typing_pane(), "\r\nA second station was refused");
    fake_window.now_ms = refusal_log_window_ms;
    link_keepalive_tick();
    link_keepalive_tick();
    EXPECT_EQ(typing_pane(), "\r\nA second station was refused\r\n499 more second stations refused");

    // After a quiet window the next one is logged again, and a lone one adds no count.
    arrive(wire_packet(PEER_PONG, 1));  // the linked station is alive
    refuse(1);
    fake_window.now_ms += 2 * refusal_log_window_ms;
    link_keepalive_tick();
    EXPECT_EQ(typing_pane(), "\r\nA second station was refused\r\n499 more second stations refused"
                             "\r\nA second station was refused");
    EXPECT_EQ(station.peer_connected, 1u);
}

// A station whose link stays silent past the limit (its machine or network gone without
// a word, or a peer that never talks) no longer keeps the next one out.
TEST_F(PeerLinkTest, ANewcomerTakesTheSlotOfAStationSilentPastTheLimit) {
    // Runs the same steps for two roles. All three resets are needed between them, since the
    // clock, the log and the station's state would otherwise carry over from the first round.
    for (std::uint32_t role : {net_role_converse, net_role_control_point}) {
        SCOPED_TRACE(role);
        fake_net.reset();
        fake_window.reset();
        station_state_reset();
        linked(net_mode_server, role);
        // Tests both sides of the limit: one millisecond short of it the newcomer, socket 8, is
        // refused, and at the limit itself socket 9 takes the slot. No tick runs in between, so
        // the accept itself does the check.
        fake_window.now_ms = silence_limit_ms - 1;
        fake_net.pending_accepts.push_back(8);
        on_socket_event(net_event_accept);
        EXPECT_EQ(peer_link.client_socket, client);  // not yet: refused

        fake_window.now_ms = silence_limit_ms;
        fake_net.pending_accepts.push_back(9);
        on_socket_event(net_event_accept);
        EXPECT_EQ(peer_link.client_socket, 9);
        EXPECT_FALSE(fake_net.is_open(client));
        EXPECT_EQ(station.peer_connected, 1u);
        EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to Client.");
        EXPECT_NE(typing_pane().find("\r\nLink silent: connection closed\r\nAccepting Request...."),
                  std::string::npos)
            << typing_pane();
    }
}

TEST_F(PeerLinkTest, AFailedAcceptClosesTheLinkButNothingToAcceptDoesNot) {
    set_station(net_mode_server, net_role_converse);
    ASSERT_EQ(link_open(), 1);
    // A notice can come when nothing is left to accept. That is no failure of the listener, so the
    // link stays open; any other error, such as 10024 below, closes it and releases the library.
    fake_net.accept_error = net_error_would_block;
    on_socket_event(net_event_accept);
    EXPECT_EQ(station.peer_pending, 1u);
    EXPECT_TRUE(fake_net.is_open(listener));

    EXPECT_TRUE(link_standing());
    fake_net.accept_error = 10024;
    on_socket_event(net_event_accept);
    EXPECT_FALSE(link_standing());
    EXPECT_NE(typing_pane().find("\r\naccept failed: 10024"), std::string::npos);
    EXPECT_EQ(station.peer_pending, 0u);
    EXPECT_TRUE(fake_net.open_sockets.empty());
    EXPECT_EQ(fake_net.library_count, 0);
}

TEST_F(PeerLinkTest, TheLastPacketsBeforeACloseAreStillHandled) {
    linked(net_mode_client, net_role_converse);
    // In Client mode the connection runs on the link's own socket, here the number called
    // `listener`. Both packets are still unread when the close notice comes, so the handler has to
    // drain the socket before it ends the link.
    fake_net.arrive(listener, wire_packet(PEER_ECHO_CHAR, 'K') + wire_packet(PEER_ECHO_CHAR, 'N'));
    fake_net.peer_closed[listener] = true;
    on_socket_event(net_event_close);
    EXPECT_EQ(fake_window.text(Shown::echo), "KN");
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connection Closed");
    // A Client keeps its socket until Close and stays "open" for the Close action.
    EXPECT_TRUE(fake_net.is_open(listener));
    EXPECT_EQ(station.peer_pending, 1u);
}

TEST_F(PeerLinkTest, AReadThatFindsThePeerGoneEndsTheConnection) {
    linked(net_mode_server, net_role_converse);
    // The error shows up in the receive and no close notice follows, so the read path has to end
    // the connection itself.
    fake_net.receive_error[client] = 10054;  // reset by the peer
    on_socket_event(net_event_read);
    EXPECT_EQ(station.peer_connected, 0u);
    EXPECT_FALSE(fake_net.is_open(client));
}

// A hold the peer reported belongs to that connection: left set, it would refuse every
// typed key of the next one. A Converse link muted this keyer's PTT and key pins: they
// come back from the stored settings when the link ends.
TEST_F(PeerLinkTest, TheLinksBusyBitAndAConverseMutingEndWithTheConnection) {
    set_station(net_mode_server, net_role_converse);
    settings.net_flags |= net_address_override;
    settings.keyer_defaults.pin_config = 0x07;
    ASSERT_EQ(link_open(), 1);
    // Set before the accept, as if left over from an earlier connection: the start of a link
    // clears the bit as well as its end.
    station.peer_busy = 1;
    accept_next();
    EXPECT_EQ(station.peer_busy, 0u);
    EXPECT_EQ(keyer_words().back(), "defaults 00 10 05 32 00 00 05 14 00 00 00 32 32 02 00") << "muted";

    station.peer_busy = 1;
    fake_net.peer_closed[client] = true;
    on_socket_event(net_event_close);
    EXPECT_EQ(station.peer_busy, 0u);
    // Each call to keyer_words gives what was asked since the last one, so this holds the teardown
    // alone. The order matters: with the pins restored first, a key still held would reach the
    // outputs.
    EXPECT_EQ(keyer_words(), (Requests{"release", "pins 7"})) << "let go before the outputs come back";

    // Other roles change nothing on the local keyer when the link ends. (A role stored
    // while the link is open counts from the next Open on.)
    link_close();
    fake_net.reset();
    set_station(net_mode_server, net_role_control_point);
    ASSERT_EQ(link_open(), 1);
    accept_next();
    // Throws away what the opening asked of the keyer, so that the check at the end sees just the
    // closing.
    keyer_words();
    fake_net.peer_closed[client] = true;
    on_socket_event(net_event_close);
    EXPECT_EQ(keyer_words(), Requests{});
}

TEST_F(PeerLinkTest, AClientsConnectSendsPauseHelloDefaultsAndThePotSpeed) {
    set_station(net_mode_client, net_role_control_point);
    ASSERT_EQ(link_open(), 1);
    // These are set after the open and before the connect notice, so the packets must carry the
    // values of the moment of connecting. The pause state leads, ahead of the hello.
    station.pause_on = 1;
    station.pot_lock = 1;
    station.pot_speed = 27;
    on_socket_event(net_event_connect);
    EXPECT_EQ(fake_window.text(Shown::link_status), "Connected to server.");
    EXPECT_NE(typing_pane().find("\r\n---End Connect Log----------------\r\n"), std::string::npos);
    EXPECT_EQ(sent(), (Packets{{PEER_PAUSE, 1}, {PEER_HELLO, 0}, {PEER_LOAD_DEFAULTS, 0}, {PEER_SPEED, 27},
                               {PEER_EXTENSION, extension_announce}}));
    EXPECT_EQ(fake_window.sleeps, std::vector<unsigned>{250});
    // A connected Client has both flags set, unlike a Server, whose pending flag drops on accept.
    // Code that tells the states apart must not take pending to mean "not connected".
    EXPECT_EQ(station.peer_connected, 1u);
    EXPECT_EQ(station.peer_pending, 1u);
}

TEST_F(PeerLinkTest, AFailedConnectIsClosedOnceWhateverTheOperatorDoes) {
    set_station(net_mode_client, net_role_control_point);
    ASSERT_EQ(link_open(), 1);
    EXPECT_TRUE(link_standing());  // the connect is under way
    // The failed connect closes the socket and the library at once, yet leaves the pending flag
    // set, so a Close by the operator still follows and must find nothing more to release.
    on_socket_event(net_event_connect, net_error_other);  // refused
    EXPECT_EQ(fake_window.text(Shown::link_status), "Failed to connect");
    EXPECT_EQ(station.peer_pending, 1u);
    EXPECT_FALSE(link_standing());  // pending, but nothing left that could connect
    EXPECT_EQ(fake_net.library_count, 0);

    link_close();
    EXPECT_EQ(fake_window.text(Shown::link_status), "Network Connection Closed");
    EXPECT_EQ(station.peer_pending, 0u);
    // Kept in one variable so that begin and end belong to the same list in the counts below. One
    // "close 100" and one "cleanup" show that the second teardown repeated neither.
    const Requests calls = fake_net.record();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close 100"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cleanup"), 1);
}

TEST_F(PeerLinkTest, PingsRunThroughAllValuesAndOnlyNonRemoteStationsSendThem) {
    linked(net_mode_client, net_role_converse);
    // Three ticks from 254 send 254, 255 and 0: the counter wraps as a byte and leaves out no
    // value.
    station.ping_counter = 254;
    for (int tick = 0; tick < 3; ++tick) link_keepalive_tick();
    EXPECT_EQ(sent(), (Packets{{PEER_PING, 254}, {PEER_PING, 255}, {PEER_PING, 0}}));

    // The remote side sends no ping in either mode; the wire is emptied each time so that the
    // pings sent above do not count.
    for (std::uint32_t mode : {net_mode_client, net_mode_server}) {
        fake_net.reset();
        linked(mode, net_role_remote_side);
        link_keepalive_tick();
        EXPECT_TRUE(fake_net.wire.empty());
    }
    fake_net.reset();
    linked(net_mode_server, net_role_control_point);
    // The socket is left as it was and just the flag is cleared, so the flag alone must stop the
    // ping.
    station.peer_connected = 0;
    link_keepalive_tick();
    EXPECT_TRUE(fake_net.wire.empty());
}

TEST_F(PeerLinkTest, ShutdownClosesOnlyALiveConnection) {
    set_station(net_mode_server, net_role_converse);
    ASSERT_EQ(link_open(), 1);
    link_shutdown();
    // The count is still 1 because a shutdown with no station connected leaves the listener and
    // the library as they are. Once a station is accepted, the same call releases both the
    // connection and the library.
    EXPECT_EQ(fake_net.library_count, 1);  // listening only: nothing to do

    accept_next();
    link_shutdown();
    EXPECT_FALSE(fake_net.is_open(client));
    EXPECT_EQ(fake_net.library_count, 0);
}

}  // namespace
