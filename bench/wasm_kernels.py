#!/usr/bin/env python3
"""Run times of the compute kernels in bench/kernels/ as wasm32 and wasm64
modules under node (tests/wasm/host.js) next to the -O0 Linux x86-64 build
of the same programs. Every build must print the same line before anything
is timed; the builds then run in turn, round after round, so that a slow
spell of the machine falls on all of them alike. The table gives each one's
fastest and median run in milliseconds and the ratios wasm / linux -O0 (of
the fastest runs and of the medians), with their geometric means. Node's
own start-up is in every wasm time; the time of an empty module is printed
as a yardstick.

Usage: wasm_kernels.py <zarn> [runs, default 5] [kernel names, default all]
Run by hand on an idle machine; it is no test.
"""
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kernels")
HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wasm", "host.js")
TIME_LIMIT = 300
TARGETS = [("linux-O0", "linux"), ("wasm32", "wasm32"), ("wasm64", "wasm64")]


def runner(label, exe):
    if label == "wasm32":
        return ["node", HOST, exe]
    if label == "wasm64":
        return ["node", "--experimental-wasm-memory64", HOST, exe]
    return [exe]


def timed_run(command):
    start = time.perf_counter()
    r = subprocess.run(command, capture_output=True, text=True, timeout=TIME_LIMIT)
    return time.perf_counter() - start, r


def geomean(values):
    values = [v for v in values if v == v]
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def build(zarn, source, label, target, out):
    r = subprocess.run([zarn, "build", "--target", target, "--tests=off", "-O0", "-o", out, source],
                       capture_output=True, text=True, timeout=TIME_LIMIT)
    if r.returncode != 0:
        sys.exit(f"{os.path.basename(source)} {label}: build failed: {r.stderr}")


def main():
    zarn = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    names = sys.argv[3:] or sorted(f[:-3] for f in os.listdir(HERE) if f.endswith(".zr"))
    with tempfile.TemporaryDirectory(prefix="zarn-wasm-kernels-") as tmp:
        plan = {}
        for name in names:
            first = None
            for label, target in TARGETS:
                exe = os.path.join(tmp, f"{name}-{label}")
                build(zarn, os.path.join(HERE, name + ".zr"), label, target, exe)
                _, r = timed_run(runner(label, exe))
                line = r.stdout.strip()
                if first is None:
                    first = line
                elif line != first:
                    sys.exit(f"{name} {label}: printed {line!r}, linux -O0 printed {first!r}")
                plan[(name, label)] = runner(label, exe)
        empty = os.path.join(tmp, "empty.zr")
        with open(empty, "w") as f:
            f.write("nul main() {}\n")
        build(zarn, empty, "wasm32", "wasm32", os.path.join(tmp, "empty-wasm32"))
        plan[("(empty)", "wasm32")] = runner("wasm32", os.path.join(tmp, "empty-wasm32"))
        times = {key: [] for key in plan}
        for _ in range(runs):
            for key, command in plan.items():
                seconds, _ = timed_run(command)
                times[key].append(seconds * 1000)
        print(f"{'kernel':<16}{'linux-O0 ms':>14}{'wasm32 ms':>14}{'wasm64 ms':>14}"
              f"{'w32/lin min':>13}{'w32/lin med':>13}{'w64/lin min':>13}{'w64/lin med':>13}")
        ratios = {k: [] for k in ("w32min", "w32med", "w64min", "w64med")}
        for name in names:
            lin, w32, w64 = (times[(name, label)] for label, _ in TARGETS)
            row = [min(w32) / min(lin), statistics.median(w32) / statistics.median(lin),
                   min(w64) / min(lin), statistics.median(w64) / statistics.median(lin)]
            for k, v in zip(ratios, row):
                ratios[k].append(v)
            print(f"{name:<16}{min(lin):>14.1f}{min(w32):>14.1f}{min(w64):>14.1f}" +
                  "".join(f"{v:>13.2f}" for v in row))
        print(f"{'geomean':<58}" + "".join(f"{geomean(v):>13.2f}" for v in ratios.values()))
        e = times[("(empty)", "wasm32")]
        print(f"node with an empty wasm32 module: min {min(e):.1f} ms, median {statistics.median(e):.1f} ms "
              f"(fastest and median of {runs} runs each)")


if __name__ == "__main__":
    main()
