#!/usr/bin/python3
"""Paddle contacts relayed from a ControlPoint (the real lonvar.exe under Wine, Client) to a
RemoteSide (lonvar-remote, Server) on a direct loopback link, through the jitter proxy at no
jitter, which stamps each packet (it reports, it never fails).

A scripted operator squeezes the paddles (default 40 WPM, one dot 30 ms) on the
ControlPoint's keyer simulator: left, both, right, none, over and over, each state held one
dot. Every change of the relayed contact code must reach the remote keyer as its own 14 xx
command. Reported: how many changes arrived and in what order, the interval errors end to
end, and the same split at the proxy into its two halves: operator -> packet at the proxy
(keyer simulator, Wine's serial port, lonvar.exe), and packet out of the proxy -> remote
keyer (lonvar-remote, its writer, the pty, the simulator's log). The load average is printed
before and after: on a shared machine the tail follows it.

Run: /usr/bin/python3 bench/paddle_squeeze.py [squeezes] [wpm]   (LONVAR_EXE, LONVAR_DRIVER,
LONVAR_KEYER_SIM, LONVAR_REMOTE as for the end-to-end tests)."""

import statistics
import sys

from paddle_rig import Rig, figures, interval_errors, load, new_root, paddle_packets, remove


def main():
    squeezes = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    wpm = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    root = new_root()
    rig = None
    try:
        rig = Rig(root, 0.0, ("--paddle-delay", "off"))
        before = load()
        pressed, arrived = rig.squeeze(wpm, squeezes)
        after = load()
        wire = paddle_packets(rig.proxy)
        codes = [c for _, c in pressed]
        print(f"{squeezes} squeezes at {wpm} WPM: {len(pressed)} changes made, {len(wire)} packets, "
              f"{len(arrived)} at the remote keyer, "
              f"{'in order' if [c for _, c in arrived] == codes else 'NOT in order'}; load {before} -> {after}")
        made = [t for t, _ in pressed]
        got = [w[0] for w in wire]
        sent = [w[1] for w in wire]
        keyer = [t for t, _ in arrived]
        print(f"  interval error, whole road      (ms): {figures(interval_errors(made, keyer))}")
        print(f"  interval error, operator->proxy (ms): {figures(interval_errors(made, got))}")
        print(f"  interval error, proxy->keyer    (ms): {figures(interval_errors(sent, keyer))}")
        delay_cp = [(g - m) / 1e6 for m, g in zip(made, got)]
        delay_rs = [(k - s) / 1e6 for s, k in zip(sent, keyer)]
        print(f"  delay operator->proxy           (ms): {figures(delay_cp)}  median {statistics.median(delay_cp):.2f}")
        print(f"  delay proxy->keyer              (ms): {figures(delay_rs)}  median {statistics.median(delay_rs):.2f}")
    finally:
        if rig is not None:
            rig.close()
        remove(root)


if __name__ == "__main__":
    main()
