"""The datagram path of timed paddle, end to end: lonvar.exe as ControlPoint (Client) and
lonvar-remote as RemoteSide (Server) agree on it and the contact changes come by datagram
first, through the proxy that carries the link's datagrams on its port number; with every
datagram dropped (a firewall) they come by TCP, and both ends' health lines say which path
carries them. A peer that speaks only the ordinary packets gets not one datagram."""

import re
import socket
import time

import pytest

from lonvar_e2e import ids, link_auth
from lonvar_e2e.jitter_proxy import ProxyProcess
from lonvar_e2e.keyer import LOAD_FRAME_END, KeyerSim
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, HELLO, NETWORK_STATUS, packet, start_station
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)

from test_timed_paddle import QUICK, paddle_codes, squeeze

PATH = re.compile(r"contacts by (datagram|TCP) \(first by datagram (\d+), by TCP (\d+)\), dropped late (\d+)$")
WINDOW_PATH = re.compile(r"^(UDP|TCP)  RTT ")
DATAGRAM_KIND = 0x0D


def linked_through_proxy(remote_factory, keyer_sims, station_factory, tmp_path, udp, key=None):  # noqa: F811
    """lonvar-remote (Server), the proxy, lonvar.exe (Client ControlPoint); both with the
    link key `key` when one is given."""
    from lonvar_e2e.peer import free_port
    port = free_port()
    key_args = ()
    if key is not None:
        key_file = tmp_path / "link.key"
        link_auth.write_key_file(key_file, link_auth.key_file_text(key))
        key_args = ("--key-file", str(key_file))
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port, *key_args)
    proxy = ProxyProcess(tmp_path, port, base_ms=5, p99_ms=10, seed=5, udp=udp)
    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    if key is not None:
        (cp.app_dir / "lonvar.key").write_text(link_auth.key_file_text(key))
    start_station(cp, CLIENT | CONTROL_POINT, proxy.port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    remote.wait_line("log", QUICK)
    rs_sim.wait_received(lambda b: b.endswith(LOAD_FRAME_END), "the ControlPoint's settings")
    return remote, rs_sim, proxy, cp, cp_sim


def key_and_check(remote, rs_sim, cp_sim, seconds=4.0):
    start = len(rs_sim.received())
    mark = remote.mark()
    made = squeeze(cp_sim, seconds)
    rs_sim.wait_received(lambda b: paddle_codes(b[start:]) == made, f"the {len(made)} contact changes in order")
    return mark, made


@pytest.mark.parametrize("keyed", [False, True], ids=["unkeyed", "with a link key"])
def test_the_contacts_come_by_datagram_first_and_the_health_says_so(
        keyer_sims, remote_factory, station_factory, tmp_path, keyed):  # noqa: F811
    remote, rs_sim, proxy, cp, cp_sim = linked_through_proxy(remote_factory, keyer_sims, station_factory, tmp_path,
                                                            udp=True, key=link_auth.new_key() if keyed else None)
    try:
        mark, made = key_and_check(remote, rs_sim, cp_sim)
        line = remote.wait_line("link", lambda text: bool(PATH.search(text)) and PATH.search(text).group(1) ==
                                "datagram" and int(PATH.search(text).group(2)) > 0, after=mark, timeout=30)
        path, by_datagram, by_tcp, dropped = PATH.search(line.text).groups()
        # Every change (and each report that changed nothing) was taken once, most by datagram.
        assert int(by_datagram) > int(by_tcp) / 4, line.text
        assert int(dropped) == 0, line.text
        # The datagrams went to the link's port number, from the ControlPoint, and back.
        sent = proxy.packets("u>")
        answers = proxy.packets("u<")
        assert sent and all(d[:4] == bytes([0xA5, 0x24, DATAGRAM_KIND, 0x01]) for _, _, d in sent), sent[:3]
        assert answers, "the Server answered by datagram to where the Client's came from"
        shown = cp.wait_text(ids.IDC_LINK_HEALTH, lambda text: text.startswith("UDP  RTT "), timeout=30)
        print(f"\nlink line: {line.text}\nwindow: {shown}")
    finally:
        proxy.stop()


def test_with_every_datagram_dropped_the_contacts_come_by_tcp_and_the_health_says_so(
        keyer_sims, remote_factory, station_factory, tmp_path):  # noqa: F811
    remote, rs_sim, proxy, cp, cp_sim = linked_through_proxy(remote_factory, keyer_sims, station_factory, tmp_path,
                                                            udp=False)
    try:
        mark, made = key_and_check(remote, rs_sim, cp_sim)
        line = remote.wait_line("link", lambda text: bool(PATH.search(text)) and int(PATH.search(text).group(3)) > 0,
                                after=mark, timeout=30)
        path, by_datagram, by_tcp, _ = PATH.search(line.text).groups()
        assert (path, by_datagram) == ("TCP", "0"), line.text
        assert not [d for d in proxy.packets("u>") if d[1] is not None], "the proxy passed no datagram"
        shown = cp.wait_text(ids.IDC_LINK_HEALTH, lambda text: text.startswith("TCP  RTT "), timeout=30)
        print(f"\nlink line: {line.text}\nwindow: {shown}")
    finally:
        proxy.stop()


def test_a_peer_of_the_packet_table_gets_no_datagram(station_factory, keyer_sims):
    # A Server of the ordinary packets only, with a datagram socket on its port number as a
    # Lonvar Server would have: lonvar.exe as ControlPoint Client links, keys, and never
    # sends it a datagram or a packet of the datagram path.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", port))
    try:
        cp = station_factory("control-point")
        cp_sim = KeyerSim(cp.folder, "--fast")
        keyer_sims.append(cp_sim)
        start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
        listener.settimeout(30)
        peer, _ = listener.accept()
        peer.settimeout(30)
        cp.wait_text(NETWORK_STATUS, "Connected to server.")
        peer.sendall(packet(HELLO))
        got = b""
        for state in ("L", "none", "R", "none"):
            cp_sim.command(f"paddle {state}")
            time.sleep(0.1)  # the operator's rhythm
        deadline = time.monotonic() + 30
        while got.count(bytes([0xA5, 52])) < 4 and time.monotonic() < deadline:
            got += peer.recv(4096)
        packets = [got[i:i + 20] for i in range(0, len(got) - len(got) % 20, 20)]
        assert [p[2] for p in packets if p[1] == 52][:4] == [2, 0, 1, 0], packets
        assert not [p for p in packets if p[1] == 36 and p[2] != 1], "only the announce of the extensions"
        # Two seconds more of link (a keep-alive probe would have gone within one): nothing
        # came on the datagram port.
        udp.settimeout(2.0)
        try:
            data, source = udp.recvfrom(2048)
            raise AssertionError(f"a datagram came from {source}: {data.hex()}")
        except socket.timeout:
            pass
        peer.close()
    finally:
        udp.close()
        listener.close()
