#!/usr/bin/env python3
"""One table of the speed targets from a zax_bench JSON report.

Usage: summary.py REPORT.json

Each benchmark's repetitions are folded into the best and the median figure;
a time target is met when the best run meets it, the capture's ratio by its
median.
Per-frame effects are judged by CPU time (on a shared machine the wall clock
also counts the time other processes held the core); whole runs, timed by
the program itself, by their speed against real time; the capture by its
speed beside the encoder alone on the same frames.
"""
import json
import statistics
import sys


def repetitions(report):
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            runs.setdefault(b["run_name"], []).append(b)
    failed = [b["run_name"] for b in report["benchmarks"] if b.get("error_occurred")]
    return runs, failed


def row(name, runs):
    """(figure label, best, median, target text, met) or None."""
    first = runs[0]
    if "target_us" in first:
        times = [r["cpu_time"] for r in runs]  # the unit is microseconds for these
        target = first["target_us"]
        best, median = min(times), statistics.median(times)
        return ("µs/frame", best, median, f"≤ {target:g}", best <= target)
    if "target_s" in first:
        # A seek's figure is the worst of its seeks, on the wall clock.
        worsts = [1000 * r["worst_s"] for r in runs]
        target = 1000 * first["target_s"]
        best, median = min(worsts), statistics.median(worsts)
        return ("ms, worst seek", best, median, f"≤ {target:g}", best <= target)
    if "target_percent" in first:
        shares = [r["core_percent"] for r in runs]
        target = first["target_percent"]
        best, median = min(shares), statistics.median(shares)
        return ("% of a core", best, median, f"≤ {target:g}", best <= target)
    if "target_x" in first and first["target_x"] > 0:
        speeds = [r["x_real_time"] for r in runs]
        target = first["target_x"]
        best, median = max(speeds), statistics.median(speeds)
        return ("× real time", best, median, f"≥ {target:g}", best >= target)
    if "target_ratio" in first:
        ratios = [r["ratio"] for r in runs]
        target = first["target_ratio"]
        best, median = max(ratios), statistics.median(ratios)
        # A ratio of two noisy timings: judged by its median, not its luckiest run.
        return ("capture/encoder", best, median, f"≥ {target:g}", median >= target)
    if "x_real_time" in first:
        speeds = [r["x_real_time"] for r in runs]
        return ("× real time", max(speeds), statistics.median(speeds), "", None)
    if "frames_per_s" in first:
        rates = [r["frames_per_s"] for r in runs]
        return ("frames/s", max(rates), statistics.median(rates), "", None)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: summary.py REPORT.json")
    with open(sys.argv[1], encoding="utf-8") as f:
        report = json.load(f)
    runs, failed = repetitions(report)
    lines = []
    for name, rs in runs.items():
        r = row(name, rs)
        if r:
            lines.append((name.replace("/iterations:1", "").replace("/manual_time", ""),)
                         + r + (len(rs),))
    if not lines and not failed:
        return
    width = max(len(l[0]) for l in lines) if lines else 10
    print()
    print(f"{'benchmark':<{width}}  {'unit':<15} {'best':>9} {'median':>9}  {'target':<8} runs")
    for name, unit, best, median, target, met, count in lines:
        verdict = "" if met is None else ("met" if met else "MISSED")
        print(f"{name:<{width}}  {unit:<15} {best:9.2f} {median:9.2f}  {target:<8} {count:>3}  {verdict}")
    for name in failed:
        print(f"{name:<{width}}  failed (see above)")
    sizes = ["400p", "1080p", "1200p", "1440p", "2160p"]
    ceiling = [(n, rs) for n, rs in runs.items() if n.startswith("capture_beside_encoder")]
    if ceiling:
        print()
        print("capture at each size (medians): x264 alone on our converted frames beside the")
        print("capture; our scaling + conversion as a share of x264's processor time (target")
        print("≤ 10 % at 1080p and 2160p); peak memory of ffmpeg and of the capture (≤ 300 MB at 2160p)")
        print(f"{'size':<6} {'x264 alone':>11} {'capture':>9} {'ratio':>6} {'ours ms':>8} "
              f"{'x264 ms':>8} {'share':>6} {'ffmpeg MB':>10} {'capture MB':>11}")
        for name, rs in ceiling:
            index = name.split("/")[1] if "/" in name else "0"
            size = sizes[int(index)] if index.isdigit() and int(index) < len(sizes) else index
            m = lambda key: statistics.median(x[key] for x in rs)
            print(f"{size:<6} {m('encoder_x'):10.2f}× {m('capture_x'):8.2f}× {m('ratio'):6.2f} "
                  f"{m('convert_ms'):8.2f} {m('encoder_ms'):8.1f} {100 * m('convert_share'):5.1f}% "
                  f"{max(x['ffmpeg_mb'] for x in rs):10.0f} {max(x['capture_mb'] for x in rs):11.0f}")
    seeks = [(n, rs) for n, rs in runs.items() if "keyframe_mb" in rs[0]]
    if seeks:
        print()
        print("keyframes (a seek restores the latest before its target; at most 128 MB):")
        for name, rs in seeks:
            print(f"  {name.replace('/iterations:1', '')}: {rs[0]['keyframes']:.0f} keyframes, "
                  f"{max(x['keyframe_mb'] for x in rs):.1f} MB")
    load = report["context"].get("load_avg")
    if load:
        print("load average at the start:", ", ".join(f"{x:.2f}" for x in load))


if __name__ == "__main__":
    main()
