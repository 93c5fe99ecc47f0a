"""lonvar-remote set up without lonvar.exe: a text config (--conf) names its keyer and its
config file, --listen makes it a Server, and no binary config file is there (it is made
with the defaults). lonvar.exe as ControlPoint links to it and keys its keyer. A bad line
in the text config ends it at start with exit code 2 and a message naming the file and
the line."""

from lonvar_e2e import config
from lonvar_e2e.keyer import KeyerSim
from lonvar_e2e.peer import (CLIENT, CONTROL_POINT, ECHO_LINE, LOCAL_KEYER_STATUS, NETWORK_STATUS, free_port,
                             start_station)
from lonvar_e2e.remote import USAGE_EXIT, remote_factory  # noqa: F401 (fixture)


def test_a_remote_from_a_text_config_and_listen_links_and_keys(keyer_sims, remote_factory, station_factory):  # noqa: F811
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    port = free_port()
    binary = remote.folder / "state" / "lonvar.cfg"
    binary.parent.mkdir()
    conf = remote.folder / "lonvar-remote.conf"
    conf.write_text("# The remote site\n"
                    f"port = {sim.link}\n"
                    f"config = {binary}\n"
                    "\n"
                    "# who may link\n"
                    "allow = 127.0.0.1\n"
                    "listen = 127.0.0.1:1\n")   # the command line's --listen wins
    remote.start("--conf", str(conf), "--listen", f"127.0.0.1:{port}")
    remote.wait_line("keyer", "Local Zentor V23 OnLine")
    remote.wait_line("remote", f"listening on 127.0.0.1:{port}")
    remote.wait_line("peer", "Listening for Request....")
    assert binary.read_bytes() == config.image(), "made with the defaults"

    cp = station_factory("control-point")
    cp_sim = KeyerSim(cp.folder, "--fast")
    keyer_sims.append(cp_sim)
    hwnd = start_station(cp, CLIENT | CONTROL_POINT, port, cp_sim)
    cp.wait_text(NETWORK_STATUS, "Connected to server.")
    cp.wait_text(LOCAL_KEYER_STATUS, "Local Zentor V23 OnLine")
    remote.wait_line("peer", "Connected to Client.")

    echo_from = remote.mark()
    cp.driver.type(hwnd, "cq test")
    sim.wait_received(lambda b: b.endswith(b"CQ TEST"), "the typed text on the remote keyer")
    cp.wait_text(ECHO_LINE, "CQ TEST")
    remote.wait_echo("CQ TEST", after=echo_from)
    assert b"CQ TEST" not in cp_sim.received()


def test_a_bad_text_config_line_names_its_file_and_line(tmp_path, keyer_sims, remote_factory):  # noqa: F811
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    conf = tmp_path / "lonvar-remote.conf"
    for text, wrong in ((f"port = {sim.link}\n# fine so far\nlisten = 3890\ncolour = red\n",
                         f"{conf}:4: unknown name 'colour'"),
                        (f"port = {sim.link}\n\nallow = 10.0.0.0/33\n",
                         f"{conf}:3: allow = 10.0.0.0/33: not an IPv4 address or ADDRESS/BITS")):
        conf.write_text(text)
        remote.start("--conf", str(conf))
        assert remote.wait_exit() == USAGE_EXIT
        assert remote.stderr() == f"lonvar-remote: {wrong} (see --help)\n"
        assert not (remote.folder / "lonvar.cfg").exists(), "nothing made before the options are good"
        assert sim.received() == b"", "the keyer is not touched"
        remote.stop()
        remote.process = None   # the next case starts it anew
