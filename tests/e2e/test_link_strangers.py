"""Strangers do not lock the operator out of a keyed lonvar-remote: twenty addresses hold
silent connections to it (each connecting again as soon as it is sent away), and one more
comes from the ControlPoint's own address, which is shut out for it; the keyed ControlPoint
(lonvar.exe) still links within a few seconds and its Tune reaches the remote keyer."""

import socket
import threading
import time

from lonvar_e2e import config, link_auth
from lonvar_e2e.keyer import KEY_DOWN, KeyerSim
from lonvar_e2e.peer import CLIENT, CONTROL_POINT, NETWORK_STATUS, OPEN_CLOSE, TUNE, free_port
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)



class SilentHolders:
    """A silent connection from each address, made again whenever the station closes it."""

    def __init__(self, addresses, port):
        self.stop = threading.Event()
        self.connects = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._hold, args=(a, port), daemon=True) for a in addresses]
        for t in self.threads:
            t.start()

    def _hold(self, address, port):
        while not self.stop.is_set():
            s = socket.socket()
            s.settimeout(0.5)
            try:
                s.bind((address, 0))
                s.connect(("127.0.0.1", port))
                with self.lock:
                    self.connects += 1
                while not self.stop.is_set():   # say nothing; read what comes until closed
                    try:
                        if not s.recv(4096):
                            break
                    except socket.timeout:
                        continue
            except OSError:
                pass
            finally:
                s.close()
            self.stop.wait(0.05)

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join(5)


def test_twenty_silent_strangers_and_one_at_its_own_address_do_not_keep_the_operator_out(
        tmp_path, keyer_sims, remote_factory, station_factory):  # noqa: F811
    port = free_port()
    key_text = link_auth.key_file_text(link_auth.new_key())
    link_auth.write_key_file(tmp_path / "remote-link.key", key_text)
    remote, rs_sim = start_remote(remote_factory, keyer_sims, "server", port,
                                  "--key-file", str(tmp_path / "remote-link.key"))
    holders = SilentHolders([f"127.0.0.{n}" for n in range(2, 22)] + ["127.0.0.1"], port)
    try:
        # Every holder connected, and the first of them already sent away at the limit.
        remote.wait_line("log", lambda text: "did not prove the link key" in text, timeout=30)
        cp = station_factory("control-point")
        (cp.app_dir / "lonvar.key").write_text(key_text)
        cp_sim = KeyerSim(cp.folder, "--fast")
        keyer_sims.append(cp_sim)
        cp.map_com_port(1, cp_sim.pty)
        cp.write_config(config.image(net_flags=CLIENT | CONTROL_POINT, host=b"127.0.0.1", tcp_port=port))
        hwnd = cp.start_and_wait()
        opened = time.monotonic()
        cp.driver.click(hwnd, OPEN_CLOSE)
        cp.wait_text(NETWORK_STATUS, "Connected to server.", timeout=30)
        linked_after = time.monotonic() - opened
        start = len(rs_sim.received())
        cp.driver.click(hwnd, TUNE)
        rs_sim.wait_received(lambda b: KEY_DOWN in b[start:], "tune from the keyed ControlPoint")
        print(f"\nlinked {linked_after:.2f} s after Open among {holders.connects} silent connects")
        assert holders.connects > 21, "the strangers did not come back after being sent away"
        assert linked_after < 5, f"linked only {linked_after:.2f} s after Open"
    finally:
        holders.end()
