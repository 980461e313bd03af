#!/usr/bin/env python3
"""The native program against another build of it, in alternating runs (not a
test: figures to read).  On a machine others share, single runs swing widely;
runs of the two builds one after the other meet the same load, and their
ratio is the figure to read.

  bench/realtime_beside.py NEW OLD --data DIR [--old-data DIR] [--runs N] [--busy K]
                           [--only WHAT] [--seconds S] [--audio DRIVER]

NEW and OLD are the two programs (build/zaxamator of each tree), each with
the data its build made (--old-data: OLD's, if not the same).  WHAT:

  ticks   real-time play, headless, for the first 6 s of show, with a time
          control far beyond it in --keys (a run that could seek, so its
          keyframes are made as it plays), beside K busy loops: the ticks of
          the platform clock with no frame (missed) and the longest gap
  seek    a seek to 2:50 at 0.5, 1 and 2 s of play on the real clock (seek@T
          in --keys), the show ended a tick after it: seconds from the
          program's start to its end, less the T the seek waited for
  whole   the whole show under --virtual-clock, headless: peak memory (MiB)
          and processor seconds (user + system)
  window  real-time play in a window (a viewer: the new program keeps
          keyframes) on a private Xvfb, for the first --seconds of show (0:
          the whole show), beside K busy loops, with a sound driver that
          pulls at a device's pace and needs no sound card (--audio, SDL's
          `disk` by default, its file /dev/null): the missed ticks in the
          first 6 s and in the whole run, the longest gap, and the times the
          sound ran dry (the count the program prints as it closes its sound
          device; a run that prints none ran dry 0 times)

Each figure: the median of each build, and of their ratio run by run, with
the machine's load average at the start.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def busy_loops(count):
    # Plain shells spinning, each its own process, ended by their ids.
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]


def end_loops(loops):
    for loop in loops:
        loop.kill()
        loop.wait()


def frame_ticks(log):
    ticks = []
    with open(log) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 3:
                ticks.append(int(fields[0]))
    return ticks


def missed(ticks, seconds=6):
    if not ticks:
        return None, None
    first = ticks[0]
    inside = [t for t in ticks if t < first + seconds * 140]
    gaps = [b - a for a, b in zip(inside, inside[1:])]
    return (inside[-1] - first + 1) - len(set(inside)), max(gaps, default=1) * 1000 / 140


def start_xvfb():
    """A private virtual X server, its display number picked by the server
    itself (-displayfd): numbers picked from lock files race with others'."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset",
                               "-screen", "0", "1024x768x24"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as answer:
        display = answer.readline().strip()
    if not display:
        server.kill()
        server.wait()
        sys.exit("realtime_beside.py: Xvfb did not start")
    return server, ":" + display


def window_run(program, data, log, seconds, display, audio):
    """One run in a window: (missed ticks in the first 6 s, missed in the
    whole run, longest gap in ms, times the sound ran dry)."""
    environment = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11",
                       SDL_AUDIODRIVER=audio, SDL_DISKAUDIOFILE=os.devnull)
    end = ["--end", str(seconds)] if seconds > 0 else []
    run = subprocess.run([program, "--data", data, "--frame-log", log, *end],
                         input=b"0", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         env=environment, check=False)
    said = run.stderr.decode(errors="replace")
    if "no sound device" in said:
        sys.exit(f"realtime_beside.py: {program} found no sound device: {said.strip()}")
    dry = re.search(r"ran dry (\d+) times", said)
    ticks = frame_ticks(log)
    first_missed, gap = missed(ticks)
    whole_missed, _ = missed(ticks, seconds=10**6)
    return first_missed, whole_missed, gap, int(dry.group(1)) if dry else 0


def seek_seconds(program, data, log, at_seconds):
    """Wall seconds from the program's start to its end, less at_seconds: a
    seek to 2:50 at `at_seconds` of play, the show ended (--end) a tick after
    its target, so the figure is the seek and the program's start and end."""
    at = int(at_seconds * 140)
    start = time.monotonic()
    subprocess.run([program, "--data", data, "--headless", "--frame-log", log,
                    "--keys", f"seek@{at}=2:50", "--end", "2:50.01"],
                   input=b"0", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start - at_seconds


def report(name, new, old, unit):
    pairs = [(n, o) for n, o in zip(new, old) if n is not None and o is not None]
    if not pairs:
        print(f"  {name}: no figures")
        return
    # Pairs whose old figure is 0 have no ratio (counts such as missed ticks
    # or dry sound often are 0): the totals say how the builds compare there.
    ratios = [n / o for n, o in pairs if o > 0]
    ratio = f"new/old median {statistics.median(ratios):.3f}" if ratios else "no ratio (old 0)"
    print(f"  {name}: new {statistics.median(p[0] for p in pairs):.3f} {unit}, "
          f"old {statistics.median(p[1] for p in pairs):.3f} {unit}, {ratio}, "
          + (f"totals new {sum(p[0] for p in pairs)} old {sum(p[1] for p in pairs)}, "
             if unit in ("ticks", "times") else "")
          + f"({len(pairs)} pairs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("new")
    parser.add_argument("old")
    parser.add_argument("--data", required=True)
    parser.add_argument("--old-data")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--only", default="ticks",
                        choices=["ticks", "seek", "whole", "window"])
    parser.add_argument("--seconds", type=float, default=6,
                        help="window: the show's length played (0: the whole show)")
    parser.add_argument("--audio", default="disk", help="window: SDL's sound driver")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zax-beside-")
    log = os.path.join(work, "frames.txt")
    print(f"{options.only}, {options.runs} runs each, alternating, beside {options.busy} busy "
          f"loops; load average at the start {os.getloadavg()[0]:.2f}")
    server, display = start_xvfb() if options.only == "window" else (None, None)
    loops = busy_loops(options.busy)
    try:
        figures = {"new": [], "old": []}
        for index in range(options.runs):
            order = ["new", "old"] if index % 2 == 0 else ["old", "new"]
            for which in order:
                program = options.new if which == "new" else options.old
                data = options.data if which == "new" else (options.old_data or options.data)
                if options.only == "ticks":
                    subprocess.run([program, "--data", data, "--headless",
                                    "--frame-log", log, "--end", "6",
                                    "--keys", "speed@999999=1"],
                                   input=b"0", stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, check=False)
                    figures[which].append(missed(frame_ticks(log)))
                elif options.only == "seek":
                    figures[which].append(tuple(seek_seconds(program, data, log, at)
                                                for at in (0.5, 1.0, 2.0)))
                elif options.only == "whole":
                    before = resource.getrusage(resource.RUSAGE_CHILDREN)
                    child = subprocess.Popen([program, "--data", data, "--headless",
                                              "--virtual-clock", "--frame-log", log],
                                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                    child.stdin.write(b"0")
                    child.stdin.close()
                    _, _, usage = os.wait4(child.pid, 0)
                    figures[which].append((usage.ru_maxrss / 1024.0,
                                           usage.ru_utime + usage.ru_stime))
                    del before
                elif options.only == "window":
                    figures[which].append(window_run(program, data, log, options.seconds,
                                                     display, options.audio))
        if options.only == "ticks":
            report("missed ticks in the first 6 s", [f[0] for f in figures["new"]],
                   [f[0] for f in figures["old"]], "ticks")
            report("longest gap", [f[1] for f in figures["new"]],
                   [f[1] for f in figures["old"]], "ms")
            print("  new missed:", [f[0] for f in figures["new"]])
            print("  old missed:", [f[0] for f in figures["old"]])
        elif options.only == "seek":
            for i, at in enumerate((0.5, 1.0, 2.0)):
                report(f"seek to 2:50 at {at} s", [f[i] for f in figures["new"]],
                       [f[i] for f in figures["old"]], "s")
        elif options.only == "whole":
            report("peak memory", [f[0] for f in figures["new"]],
                   [f[0] for f in figures["old"]], "MiB")
            report("processor", [f[1] for f in figures["new"]],
                   [f[1] for f in figures["old"]], "s")
        elif options.only == "window":
            names = [("missed ticks in the first 6 s", "ticks"),
                     ("missed ticks in the whole run", "ticks"), ("longest gap", "ms"),
                     ("sound ran dry", "times")]
            for i, (name, unit) in enumerate(names):
                report(name, [f[i] for f in figures["new"]], [f[i] for f in figures["old"]], unit)
            for which in ("new", "old"):
                print(f"  {which} (missed in 6 s, missed in all, dry):",
                      [(f[0], f[1], f[3]) for f in figures[which]])
    finally:
        end_loops(loops)
        if server:
            server.kill()
            server.wait()
    print(f"  load average at the end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    sys.exit(main())
