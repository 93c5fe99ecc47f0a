"""lonvar-remote runs unattended: a keyer whose USB adapter is pulled and plugged in again
is attached anew by itself, the key let go before anything else reaches it, and it says so."""

from lonvar_e2e.keyer import EXTENDED_SET, HANDSHAKE, KEY_DOWN, LOAD_FRAME_START, RELEASE
from lonvar_e2e.peer import PING, PONG, TUNE_CODE, KeyerSim, TestPeer, free_port
from lonvar_e2e.remote import config_image, remote_factory  # noqa: F401 (fixture)



def test_an_unplugged_keyer_that_comes_back_is_reattached_with_the_release_first(keyer_sims,
                                                                                   remote_factory):  # noqa: F811
    port = free_port()
    remote = remote_factory("remote")
    sim = KeyerSim(remote.folder, "--fast")
    keyer_sims.append(sim)
    remote.write_config(config_image("server", port))
    remote.start(device=str(sim.link))   # the device's own name, as udev gives an adapter
    remote.wait_line("keyer", "Local Zentor V23 OnLine")
    remote.wait_line("peer", "Listening for Request....")
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(TUNE_CODE, 1)
    sim.wait_received(lambda b: KEY_DOWN in b, "key down (0B 01)")

    sim.process.kill()                 # the adapter is pulled: its device goes away
    sim.process.wait()
    unplugged = remote.mark()
    remote.wait_line("keyer", "Local Zentor Port Failing", after=unplugged)

    back = KeyerSim(remote.folder, "--fast", link=sim.link)   # plugged in again, same path
    keyer_sims.append(back)
    log = back.wait_received(lambda b: b.startswith(HANDSHAKE + RELEASE) and b.endswith(EXTENDED_SET),
                             "the handshake, the release, then the settings and the command set")
    assert LOAD_FRAME_START in log[len(HANDSHAKE + RELEASE):], log.hex(" ")
    remote.wait_line("remote", lambda text: text.endswith("is back: reattached, key released first"),
                     after=unplugged)
    remote.wait_line("keyer", "Local Zentor V23 OnLine", after=unplugged)

    # The link stood all along, and the ControlPoint keys the new keyer as before.
    peer.send_packet(PING, 7)
    peer.wait_packet(PONG, 7)
    peer.send_packet(TUNE_CODE, 1)
    back.wait_received(lambda b: KEY_DOWN in b[len(log):], "key down on the keyer plugged in again")
    peer.close()
