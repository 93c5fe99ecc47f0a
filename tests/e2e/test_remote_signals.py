"""lonvar-remote with its key down (a test peer as its ControlPoint switched Tune on) and a
signal that would end or stop it: the release is on the wire first. A signal whose default
ends the process closes the station as SIGTERM does (release, then the keyer's close bytes),
then ends it by that same signal, so the parent sees what ended it; a fault signal gets the
release written straight to the port by the handler, then its default action. A stop signal
lets go of the key and of everything asked of it, then stops the process; after SIGCONT
nothing keys until the peer asks anew."""

import signal
from pathlib import Path

import pytest

from lonvar_e2e.keyer import CLOSE, KEY_DOWN, LOAD_FRAME_END, RELEASE
from lonvar_e2e.peer import HELLO, PING, PONG, TUNE_CODE, VERSION, TestPeer, free_port
from lonvar_e2e.remote import remote_factory, start_remote  # noqa: F401 (fixture)
from lonvar_e2e.wait import wait_until



def process_state(pid: int) -> str:
    """The one-letter state of /proc/PID/stat: R, S, T (stopped), Z..."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    return stat[stat.rindex(")") + 2]


class Tuned:
    def __init__(self, remote, sim, peer, key_down_at):
        self.remote, self.sim, self.peer = remote, sim, peer
        self.after_key_down = key_down_at   # where the keyer's log stands after the key went down

    def since_key_down(self) -> bytes:
        return self.sim.received()[self.after_key_down:]


@pytest.fixture
def tuned(keyer_sims, remote_factory):  # noqa: F811 (fixture)
    """lonvar-remote as a Server, run as a shell runs a job, linked to a test peer that has
    switched Tune on; the keyer simulator shows the key down."""
    port = free_port()
    remote, sim = start_remote(remote_factory, keyer_sims, "server", port, job=True)
    peer = TestPeer.connect(port)
    remote.wait_line("peer", "Connected to Client.")
    peer.send_packet(HELLO)
    peer.wait_packet(VERSION)
    # The link's start loads the keyer's block again (ending in the pot request 07 15): on
    # the wire before Tune, so that the key down is the last byte the keyer got.
    sim.wait_received(lambda b: b.count(LOAD_FRAME_END) >= 2, "the link's load of the keyer")
    peer.send_packet(TUNE_CODE, 1)
    log = sim.wait_received(lambda b: b.endswith(KEY_DOWN), "key down")
    yield Tuned(remote, sim, peer, len(log))
    peer.close()


# Each signal, what it leaves on the wire after the key went down, and whether the station
# closed in order (its lines said so) before the signal's default ended the process.
ENDING = [
    (signal.SIGUSR1, RELEASE + CLOSE, True),
    (signal.SIGUSR2, RELEASE + CLOSE, True),
    (signal.SIGALRM, RELEASE + CLOSE, True),
    (signal.SIGXFSZ, RELEASE + CLOSE, True),
    (signal.SIGSEGV, RELEASE, False),
    (signal.SIGABRT, RELEASE, False),
]


@pytest.mark.parametrize("sig, wire, orderly", ENDING, ids=[s.name for s, _, _ in ENDING])
def test_a_signal_that_ends_it_finds_the_key_let_go_first_and_ends_it_as_its_default_does(tuned, sig, wire, orderly):
    remote, sim = tuned.remote, tuned.sim
    assert remote.signal_and_wait(sig) == -sig, remote.describe()
    # It has ended: what the keyer got is all it will get.
    assert tuned.since_key_down() == wire, tuned.since_key_down().hex(" ")
    assert sim.state()["tune"] == "0"
    remote.read_rest()
    if orderly:
        assert f"{sig.name}: releasing the key and closing" in remote.texts("log")
        assert remote.texts("remote")[-2:] == ["closed", f"ending by {sig.name}, as that signal does"]


STOPPING = [signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU]


@pytest.mark.parametrize("sig", STOPPING, ids=[s.name for s in STOPPING])
def test_a_stop_signal_lets_go_before_the_stop_and_nothing_keys_after_sigcont_until_the_peer_asks(tuned, sig):
    remote, sim, peer = tuned.remote, tuned.sim, tuned.peer
    pid = remote.process.pid
    # Pings before and during the stop: the link is not silent when it goes on, however
    # long a loaded machine takes (a test peer gets no quick release: ten seconds).
    peer.send_packet(PING, 1)
    remote.process.send_signal(sig)
    wait_until(lambda: process_state(pid) == "T", f"lonvar-remote stopped by {sig.name}")
    peer.send_packet(PING, 2)
    # Stopped, it writes nothing more: the release came before the stop.
    sim.wait_received(lambda b: b[tuned.after_key_down:] == RELEASE, "the release (" + RELEASE.hex(" ") + ")")
    assert sim.state()["tune"] == "0"
    remote.wait_line("log", f"{sig.name}: releasing the key and stopping")

    mark = remote.mark()
    remote.process.send_signal(signal.SIGCONT)
    remote.wait_line("log", f"Going on after {sig.name}: nothing keyed until asked anew", after=mark)
    peer.send_packet(PING, 7)
    peer.wait_packet(PONG, 7)                   # its loop has run on since
    assert tuned.since_key_down() == RELEASE, tuned.since_key_down().hex(" ")
    assert sim.state()["tune"] == "0"

    peer.send_packet(TUNE_CODE, 1)              # asked anew: keyed again
    sim.wait_received(lambda b: b[tuned.after_key_down:] == RELEASE + KEY_DOWN, "key down again")
    assert remote.signal_and_wait(signal.SIGTERM) == 0, remote.describe()
