"""The link's lifecycle as the operator sees it: statuses, the connect log and the Close
button, against a test peer in Python."""

import socket

import pytest

from lonvar_e2e import config
from lonvar_e2e.peer import (CONVERSE, CLIENT, HELLO, OPEN_CLOSE, OVERRIDE, NETWORK_STATUS, PING, PONG,
                             REMOTE_VERSION, SERVER, TYPING_PANE, VERSION, TestPeer, free_port, packet,
                             start_station)


def test_a_server_accepts_refuses_a_second_station_and_listens_again(station):
    port = free_port()
    hwnd = start_station(station, SERVER | OVERRIDE | CONVERSE, port)
    station.wait_text(NETWORK_STATUS, "Listening for Request....")
    log = station.text(TYPING_PANE)
    assert log.endswith("Server...\r\nOfficial name: localhost\r\nIP: 127.0.0.1\r\nbind()...listen()"
                        "\r\nActivate Async Mode"), log

    first = TestPeer.connect(port)
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    first.send_packet(HELLO)
    assert first.wait_packet(VERSION)[2] == 255    # no keyer online at this Server
    second = TestPeer.connect(port)
    assert second.closed_by_station()
    first.send_packet(PING, 77)
    assert first.wait_packet(PONG)[2] == 77        # the first station is still served
    second.close()

    first.close()
    station.wait_text(NETWORK_STATUS, "Connection Closed")
    third = TestPeer.connect(port)                 # no operator action needed
    station.wait_text(NETWORK_STATUS, "Connected to Client.")
    third.send_packet(PING, 3)
    assert third.wait_packet(PONG)[2] == 3
    third.close()

    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(NETWORK_STATUS, "Network Connection Closed")
    station.wait_text(OPEN_CLOSE, "Open")
    with socket.socket() as s:
        assert s.connect_ex(("127.0.0.1", port)) != 0   # the listening socket is gone


def test_a_client_whose_server_is_absent_fails_and_closes(station):
    port = free_port()
    hwnd = start_station(station, CLIENT | CONVERSE, port)
    station.wait_text(NETWORK_STATUS, "Failed to connect")
    assert station.text(OPEN_CLOSE) == "Close"
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(NETWORK_STATUS, "Network Connection Closed")
    station.wait_text(OPEN_CLOSE, "Open")


@pytest.mark.parametrize("host", [b"1.2.3.300", b""])
def test_a_host_text_that_is_no_address_is_refused(station, host):
    station.write_config(config.image(net_flags=CLIENT | CONVERSE | 0x04, host=host))
    hwnd = station.start_and_wait()
    station.driver.click(hwnd, OPEN_CLOSE)
    station.wait_text(TYPING_PANE, lambda t: t.endswith("Client...\r\nThe IPv4 address entered is not legal"))
    station.barrier(hwnd, OPEN_CLOSE)
    assert station.text(OPEN_CLOSE) == "Open"


def test_a_client_links_to_a_listening_peer_and_sees_it_leave(station):
    port = free_port()
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        start_station(station, CLIENT | CONVERSE, port)
        listener.settimeout(45)
        conn, _ = listener.accept()
        peer = TestPeer(conn)
        station.wait_text(NETWORK_STATUS, "Connected to server.")
        first = [peer.packet()[:3] for _ in range(2)]
        assert first == [packet(41, 0)[:3], packet(33, 0)[:3]]   # pause state, then hello
        log = station.text(TYPING_PANE)
        assert "\r\nOfficial name: localhost\r\nIP: 127.0.0.1\r\nActivate Async Mode\r\nTry connecting to Server" in log
        assert log.endswith("\r\n---End Connect Log----------------\r\n"), log
        peer.send_packet(VERSION, 255)
        station.wait_text(REMOTE_VERSION, "Remote ZT Ver:255")
        peer.close()
        station.wait_text(NETWORK_STATUS, "Connection Closed")
