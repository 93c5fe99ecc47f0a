#!/usr/bin/python3
"""Timed paddle contacts against the immediate relay (it reports, it never fails).

A scripted operator squeezes the paddles (left, both, right, none, one dot each) on the
keyer simulator of a ControlPoint (the real lonvar.exe under Wine, Client); lonvar-remote is
the RemoteSide (Server); the jitter proxy sits between them. For each relay (timed: the
default playout; immediate: `--paddle-delay off`, today's PEER_PADDLE), each jitter (0, 10
and 30 ms at the 99th percentile, exponential, in TCP's order) and each speed (20, 30 and
40 WPM), it reports the error of every interval between consecutive contact changes at the
remote keyer against the operator's: p50, p99, p99.9 and max, the late changes and the
playout delay from lonvar-remote's `link:` line. It also draws a timing scope
(build/paddle_playout.png, needs python3-matplotlib): a few seconds of the operator's
contacts above the remote keyer's, at each jitter, for both relays.

Then, as a user meets it, the timed relay alone at 30 ms p99 jitter (`--first-jitter`):
- "from the first change": a fresh link for each speed, keyed at once (no warm-up);
- with `--loss P`: each contact change's TCP segment lost with chance P (held for TCP's
  retransmission time-out, 200 to 300 ms) and each datagram dropped with chance P, after
  a warm-up; then the same with every datagram dropped (a firewall: TCP alone). Each row
  also tells the latency stamp to remote keyer (p50, p99), the changes lost, and how many
  came by datagram first (lonvar-remote's `link:` line);
- with `--stall SECONDS`: a stall of the link (both ways) a third into a row: the changes
  made during it must not be keyed in a burst afterwards (a burst: an interval at the
  remote keyer under 5 ms).

Run: /usr/bin/python3 bench/paddle_playout.py [squeezes] [--png FILE] [--jitters MS ...] [--warm-up N]
     [--loss P] [--stall SECONDS] [--first-squeezes N]   (LONVAR_EXE, LONVAR_DRIVER, LONVAR_KEYER_SIM,
LONVAR_REMOTE as for the end-to-end tests; `--jitters` with no value skips the steady rows)."""

import argparse
import datetime
import re
import threading
import time
from pathlib import Path

from paddle_rig import (Rig, figures, interval_errors, load, new_root, paddle_packets, percentile,
                        remove)

JITTERS = (0, 10, 30)
SPEEDS = (20, 30, 40)
WARM_UP_SQUEEZES = 12
LINK = re.compile(r"RTT ([\d.]+) ms, jitter p50 ([\d.]+) ms, p99 ([\d.]+) ms, late (\d+), playout delay ([\d.]+) ms")
# What a build with the datagram path adds to the line: the path and its counts.
PATHS = re.compile(r"contacts by (\w+) \(first by datagram (\d+), by TCP (\d+)\), dropped late (\d+)")
FIRST_JITTER = 30
BURST_MS = 5.0


def next_link_line(rig: Rig):
    """The first `link:` line lonvar-remote prints from now on (every 10 s): by its time
    stamp, so a line printed earlier and not read yet is not taken for it."""
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    try:
        line = rig.remote._wait(
            lambda: next((x for x in rig.remote.lines
                          if x.kind == "link" and x.stamp > now and LINK.search(x.text)), None),
            "link: line", 15)
    except AssertionError:
        return None
    found = LINK.search(line.text)
    return tuple(float(x) for x in found.groups())


def run_relay(name: str, remote_args, squeezes: int, seed: int, warm_up: int = WARM_UP_SQUEEZES):
    results = {}
    root = new_root()
    rig = None
    try:
        rig = Rig(root, 0.0, remote_args, seed)
        for jitter in JITTERS:
            rig.proxy.set_jitter(jitter)
            for wpm in SPEEDS:
                rig.squeeze(wpm, warm_up)  # the playout learns the link meanwhile
                link_before = next_link_line(rig) if name == "timed" else None
                started = time.monotonic_ns()
                before = load()
                pressed, arrived = rig.squeeze(wpm, squeezes)
                wire = [p for p in paddle_packets(rig.proxy) if p[0] >= started]
                # The next line after the run tells its figures; the late count is the link's.
                link = next_link_line(rig) if name == "timed" else None
                if link and link_before:
                    link = link[:3] + (link[3] - link_before[3],) + link[4:]
                results[(jitter, wpm)] = dict(pressed=pressed, arrived=arrived, wire=wire, link=link,
                                              load=f"{before}->{load()}")
                errors = interval_errors([t for t, _ in pressed], [t for t, _ in arrived])
                order = [c for _, c in arrived] == [c for _, c in pressed]
                if len(arrived) < len(pressed):  # say why: a link the machine's load tore?
                    print("  lonvar-remote said last: " + " | ".join(
                        f"{line.kind}: {line.text}" for line in rig.remote.lines[-6:]), flush=True)
                print(f"{name:9} {jitter:2} ms {wpm} WPM: {len(arrived)}/{len(pressed)} "
                      f"{'in order' if order else 'NOT IN ORDER'}  error {figures(errors)}"
                      + (f"  link {link}" if link else ""), flush=True)
    finally:
        if rig is not None:
            rig.close()
        remove(root)
    return results


def link_counts(rig: Rig):
    """The last path line lonvar-remote printed: (path, first by datagram, by TCP, dropped
    late), or None from a build without the datagram path."""
    for line in reversed(rig.remote.lines):
        if line.kind == "link":
            found = PATHS.search(line.text)
            if found:
                return (found.group(1),) + tuple(int(x) for x in found.groups()[1:])
    return None


def user_row(label: str, wpm: int, squeezes: int, warm_up: int, seed: int, loss: float = 0.0, udp: bool = True,
             stall: float = 0.0, rig: Rig = None):
    """One row on a link as a user meets it; a fresh link unless `rig` is given."""
    own = rig is None
    root = new_root() if own else None
    try:
        if own:
            rig = Rig(root, FIRST_JITTER, (), seed, loss, udp)
        if warm_up:
            rig.squeeze(wpm, warm_up)
            next_link_line(rig)
            time.sleep(1.5)  # a pause, as between an operator's overs: the playout takes its delay
        counts_before = link_counts(rig)
        stall_at = squeezes // 3 if stall else -1
        stall_window = []

        def during(i):
            if i == stall_at:
                stall_window.append(time.monotonic_ns())
                rig.proxy.stall(stall)
                stall_window.append(time.monotonic_ns() + int(stall * 1e9))

        started = time.monotonic_ns()
        before = load()
        pressed, arrived = rig.squeeze(wpm, squeezes, during)
        wire = [w for w in paddle_packets(rig.proxy) if w[0] >= started]
        link = next_link_line(rig)
        counts = link_counts(rig)
        if counts and counts_before:
            counts = (counts[0],) + tuple(a - b for a, b in zip(counts[1:], counts_before[1:]))
        errors = interval_errors([t for t, _ in pressed], [t for t, _ in arrived])
        # The ControlPoint's clock (Wine's) has a base of its own: it is put on ours by the
        # quickest way a stamped packet took to the proxy (a fraction of a millisecond).
        stamped = [w for w in wire if w[3] is not None]
        base = min((w[0] - w[3] for w in stamped), default=0)
        latency = ([(a - (w[3] + base)) / 1e6 for (a, _), w in zip(arrived, stamped)]
                   if len(stamped) == len(arrived) == len(pressed) else [])
        # From where the link begins (the stamps), so the ControlPoint's keyer, its serial
        # line and Wine are left out.
        link_errors = (interval_errors([w[3] for w in stamped], [t for t, _ in arrived])
                       if len(stamped) == len(arrived) else [])
        remote_intervals = [(arrived[i][0] - arrived[i - 1][0]) / 1e6 for i in range(1, len(arrived))]
        # How long the ControlPoint took from the operator's paddle to its stamp (the keyer
        # simulator, the serial line, Wine and the keyer reader), less the quickest.
        to_stamp = ([(w[3] + base - t) / 1e6 for (t, _), w in zip(pressed, stamped)]
                    if len(stamped) == len(pressed) else [])
        to_stamp = [x - min(to_stamp) for x in to_stamp] if to_stamp else []
        made_in_stall = (sum(1 for t, _ in pressed if stall_window[0] <= t <= stall_window[1])
                         if stall_window else 0)
        row = dict(label=label, wpm=wpm, pressed=len(pressed), arrived=len(arrived),
                   order=[c for _, c in arrived] == [c for _, c in pressed], errors=errors, latency=latency,
                   link_errors=link_errors, to_stamp=to_stamp,
                   counts=counts, bursts=sum(1 for x in remote_intervals if x < BURST_MS),
                   made_in_stall=made_in_stall, link=link, load=f"{before}->{load()}")
        print(f"{label:24} {wpm} WPM: {len(arrived)}/{len(pressed)} {'in order' if row['order'] else 'NOT IN ORDER'}"
              f"  error {figures(errors)}  latency p50 {percentile(latency, 0.5):.1f} ms  link {link}  paths {counts}",
              flush=True)
        return row
    finally:
        if own:
            rig.close()
            remove(root)


def user_rows(squeezes: int, warm_up: int, loss: float, stall: float, first: bool = True):
    rows = [user_row("from the first change", wpm, squeezes, 0, seed=21 + wpm) for wpm in SPEEDS] if first else []
    if loss:
        for label, udp in ((f"{loss:.0%} loss, datagrams", True), (f"{loss:.0%} loss, TCP alone", False)):
            root = new_root()
            rig = Rig(root, FIRST_JITTER, (), 31, loss, udp)
            try:
                rows += [user_row(label, wpm, squeezes, warm_up, 31, rig=rig) for wpm in SPEEDS]
            finally:
                rig.close()
                remove(root)
    if stall:
        rows.append(user_row(f"{stall:g} s stall", 20, squeezes, warm_up, seed=41, stall=stall))
    return rows


def user_table(rows):
    lines = [f"| {FIRST_JITTER} ms p99 jitter | WPM | changes keyed | in order | p50 | p99 | p99.9 | max "
             "| from the stamps: p99.9 / max | paddle to stamp, above its least: p99 / max | latency p50 / p99 | late (link) | playout delay | path | first by datagram / TCP | dropped late "
             "| bursts < 5 ms | made in the stall | load |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        e, lat, c = r["errors"], r["latency"], r["counts"]
        lines.append(
            f"| {r['label']} | {r['wpm']} | {r['arrived']}/{r['pressed']} | {'yes' if r['order'] else 'no'} | "
            f"{percentile(e, 0.5):.2f} | {percentile(e, 0.99):.2f} | {percentile(e, 0.999):.2f} | "
            f"{max(e) if e else float('nan'):.2f} | "
            + (f"{percentile(r['link_errors'], 0.999):.2f} / {max(r['link_errors']):.2f}" if r["link_errors"] else "-")
            + " | "
            + (f"{percentile(r['to_stamp'], 0.99):.2f} / {max(r['to_stamp']):.2f}" if r["to_stamp"] else "-") + " | "
            + (f"{percentile(lat, 0.5):.1f} / {percentile(lat, 0.99):.1f}" if lat else "-") + " | "
            + (f"{int(r['link'][3])} | {r['link'][4]:.1f}" if r["link"] else "- | -") + " | "
            + (f"{c[0]} | {c[1]} / {c[2]} | {c[3]}" if c else "- | - | -")
            + f" | {r['bursts']} | {r['made_in_stall'] or '-'} | {r['load']} |")
    return "\n".join(lines)


def table(timed, immediate):
    lines = ["| jitter p99 | WPM | relay | changes | p50 | p99 | p99.9 | max | from the link on: p99 / p99.9 / max "
             "| late | playout delay | measured jitter p99 | load |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for jitter in JITTERS:
        for wpm in SPEEDS:
            for name, results in (("timed", timed), ("immediate", immediate)):
                r = results.get((jitter, wpm))
                if r is None:
                    continue
                errors = interval_errors([t for t, _ in r["pressed"]], [t for t, _ in r["arrived"]])
                # From where the link begins: the stamps (timed) or the packet reaching the
                # proxy (immediate), so the keyer simulator's and Wine's part is left out.
                start = [w[3] if w[3] is not None else w[0] for w in r["wire"]]
                link_errors = (interval_errors(start, [t for t, _ in r["arrived"]])
                               if len(start) == len(r["arrived"]) else [])
                from_link = (f"{percentile(link_errors, 0.99):.2f} / {percentile(link_errors, 0.999):.2f} / "
                             f"{max(link_errors):.2f}" if link_errors else "-")
                link = r["link"]
                late = f"{int(link[3])}" if link else "-"
                delay = f"{link[4]:.1f}" if link else "-"
                measured = f"{link[2]:.1f}" if link else "-"
                lines.append(f"| {jitter} ms | {wpm} | {name} | {len(r['arrived'])}/{len(r['pressed'])} | "
                             f"{percentile(errors, 0.5):.2f} | {percentile(errors, 0.99):.2f} | "
                             f"{percentile(errors, 0.999):.2f} | {max(errors):.2f} | {from_link} | {late} | {delay} | "
                             f"{measured} | {r['load']} |")
    return "\n".join(lines)


def scope(timed, immediate, path: Path, wpm: int = 30, seconds: float = 2.0):
    """The operator's contacts above the remote keyer's, as a timing scope would show them."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(JITTERS), 2, figsize=(13, 2.6 * len(JITTERS)), sharex=True, squeeze=False)
    for row, jitter in enumerate(JITTERS):
        for col, (name, results) in enumerate((("timed playout", timed), ("immediate relay", immediate))):
            ax = axes[row][col]
            r = results.get((jitter, wpm))
            if r is None:
                ax.set_visible(False)
                continue
            t0 = r["pressed"][0][0]
            shift = r["arrived"][0][0] - t0  # the remote trace is drawn its first change's delay earlier

            def trace(points, offset, base, colour, label):
                xs, ys = [0.0], [base]
                level = 0
                for t, code in points:
                    x = (t - t0 - offset) / 1e9
                    if x > seconds:
                        break
                    xs += [x, x]
                    ys += [base + (0.8 if level else 0.0), base + (0.8 if code else 0.0)]
                    level = code
                xs.append(seconds)
                ys.append(ys[-1])
                ax.plot(xs, ys, color=colour, linewidth=1.2, label=label)
                for t, code in points:
                    x = (t - t0 - offset) / 1e9
                    if x > seconds:
                        break
                    ax.text(x, base + 0.85, {2: "L", 1: "R", 0: ""}[code], fontsize=6, color=colour)
            trace(r["pressed"], 0, 1.2, "tab:blue", "operator's paddles")
            trace(r["arrived"], shift, 0.0, "tab:red", "remote keyer (shifted by its delay)")
            ax.set_yticks([])
            ax.set_title(f"{name}, {jitter} ms p99 jitter, {wpm} WPM", fontsize=9)
            if row == 0 and col == 0:
                ax.legend(loc="upper right", fontsize=7)
    axes[-1][0].set_xlabel("seconds")
    axes[-1][1].set_xlabel("seconds")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"timing scope: {path}")


def main():
    global JITTERS
    parser = argparse.ArgumentParser()
    parser.add_argument("squeezes", type=int, nargs="?", default=120)
    parser.add_argument("--png", default=str(Path(__file__).resolve().parents[1] / "build/paddle_playout.png"))
    parser.add_argument("--jitters", type=int, nargs="*", default=list(JITTERS),
                        help="p99 jitters in ms of the steady rows (default: 0 10 30; none: no steady rows)")
    parser.add_argument("--warm-up", type=int, default=WARM_UP_SQUEEZES,
                        help=f"squeezes before each row, not measured (default {WARM_UP_SQUEEZES})")
    parser.add_argument("--loss", type=float, default=0.0, help="the loss rows' chance of a lost segment or datagram")
    parser.add_argument("--stall", type=float, default=0.0, help="the stall row's stall, seconds")
    parser.add_argument("--no-first", action="store_true", help="leave the rows from the first change out")
    parser.add_argument("--first-squeezes", type=int, default=57,
                        help="squeezes of each row on a link as a user meets it (default 57: 171 changes)")
    options = parser.parse_args()
    JITTERS = tuple(options.jitters)
    rows = user_rows(options.first_squeezes, options.warm_up, options.loss, options.stall, not options.no_first)
    print()
    print(f"On a link as a user meets it, {FIRST_JITTER} ms p99 jitter: interval errors |remote - operator| "
          f"and latency stamp to remote keyer in ms; load average before->after:")
    print(user_table(rows))
    if not JITTERS:
        return
    timed = run_relay("timed", (), options.squeezes, seed=11, warm_up=options.warm_up)
    immediate = run_relay("immediate", ("--paddle-delay", "off"), options.squeezes, seed=11,
                          warm_up=options.warm_up)
    print()
    print(f"Interval errors |remote - operator| in ms, {options.squeezes} squeezes a row "
          f"({options.squeezes * 3} contact changes); load average before->after:")
    print(table(timed, immediate))
    try:
        scope(timed, immediate, Path(options.png))
    except ImportError:
        print("no timing scope: python3-matplotlib is not installed (see bench/README.md)")


if __name__ == "__main__":
    main()
