#!/usr/bin/python3
"""How soon lonvar-remote's status page shows the key (it reports, it never fails):
lonvar-remote as Server with its own keyer simulator (fast) and a test peer linked to it,
as a ControlPoint would be, which switches Tune on and off; for each change, the time from
the keyer simulator's key going down (or up) to

1. the change on the page's /events stream (Server-Sent Events), and
2. the page in headless Chromium showing it in #key.

The page is to show a change within 1 s. Median, p99 and worst of each, over N changes.

Run: /usr/bin/python3 bench/status_page_latency.py [changes]   (default 40).
LONVAR_REMOTE picks lonvar-remote (default build/native/lonvar-remote)."""

import os
import random
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests/e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from keyer_idle_latency import percentile  # noqa: E402
from lonvar_e2e.browser import Browser  # noqa: E402
from lonvar_e2e.events import EventStream  # noqa: E402
from lonvar_e2e.peer import HELLO, TUNE_CODE, VERSION, KeyerSim, TestPeer, free_port  # noqa: E402
from lonvar_e2e.remote import RemoteSide, config_image  # noqa: E402
from lonvar_e2e.wait import wait_until  # noqa: E402


def main():
    changes = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    print(f"load average before: {os.getloadavg()[0]:.2f}")
    with tempfile.TemporaryDirectory(prefix="lonvar-status-bench-") as tmp:
        root = Path(tmp)
        remote = RemoteSide(root / "remote")
        sim = KeyerSim(remote.folder, "--fast")
        browser = None
        try:
            port = free_port()
            remote.write_config(config_image("server", port))
            remote.start(device=sim.pty)
            remote.wait_line("peer", "Listening for Request....")
            host, status_port = remote.status_address.rsplit(":", 1)
            peer = TestPeer.connect(port)
            remote.wait_line("peer", "Connected to Client.")
            peer.send_packet(HELLO)
            peer.wait_packet(VERSION)

            # The stream, read on a thread of its own: when each key change came.
            stream = EventStream(host, int(status_port))

            def read_stream():
                try:
                    while True:
                        stream.read(1.0)
                except (AssertionError, OSError):
                    return
            threading.Thread(target=read_stream, daemon=True).start()

            browser = Browser(root / "browser")
            browser.open(f"http://{remote.status_address}/")
            wait_until(lambda: browser.text("#link-state") == "connected", "the page showing the link")

            by_stream, by_page = [], []
            pick = random.Random(1)
            for n in range(changes):
                down = n % 2 == 0
                # Not in step with the page's snapshots (every 200 ms), as a person is not.
                time.sleep(pick.uniform(0.05, 0.45))
                peer.send_packet(TUNE_CODE, 1 if down else 0)
                wait_until(lambda: (sim.state()["key_down"] == "1") == down, "the keyer's key", interval=0.005)
                keyed = time.monotonic()
                wait_until(lambda: browser.text("#key") == ("down" if down else "up"), "the page", interval=0.005)
                by_page.append(time.monotonic() - keyed)
                streamed = wait_until(lambda: next((t for t, m in reversed(list(stream.received))
                                                    if m["keyer"]["key_down"] == down and t >= keyed - 0.3), None),
                                      "the stream")
                by_stream.append(max(0.0, streamed - keyed))
            stream.close()
        finally:
            if browser is not None:
                browser.close()
            remote.stop()
            sim.stop()
    print(f"{changes} key changes (Tune from the peer), from the keyer's key to:")
    for name, values in (("the /events stream", by_stream), ("the page's #key", by_page)):
        ms = [v * 1000 for v in values]
        print(f"  {name:20} median {statistics.median(ms):6.0f} ms   p99 {percentile(ms, 0.99):6.0f} ms"
              f"   worst {max(ms):6.0f} ms")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
