#!/usr/bin/env python3
"""Run times of the compute kernels in bench/kernels/: each zarn program is
built at -O0 and -O1 for Linux x86-64 and its C twin (same name, .c) with
`gcc -O1` and, when installed, `tcc`. Every build must print the same line
before anything is timed. The builds then run in turn, round after round,
so a slow spell of the machine falls on all of them alike; the table gives
each one's fastest and median run in milliseconds and the ratios zarn -O1 /
gcc -O1, zarn -O0 / zarn -O1 and tcc / zarn -O1 (of the fastest runs, and
of the medians), with their geometric means over every kernel and over the
integer kernels alone (the ones not named float_*).

With 0 runs nothing is timed: the builds are only checked to agree (the
suite's bench/kernels test).

With `--target linux-arm64` the zarn builds are for linux-arm64 and the C
twins are built with `aarch64-linux-gnu-gcc -O1 -static`; everything runs
under qemu-aarch64 (tcc has no AArch64 twin there).

Usage: kernels.py <zarn> [--target linux-arm64] [runs, default 5] [kernel names, default all]
"""
import math
import statistics
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kernels")
TIME_LIMIT = 120


# What runs an executable of the target on this machine.
RUNNER = {"linux": [], "linux-arm64": ["qemu-aarch64"]}


def builds(zarn, name, tmp, target):
    """The (label, build command, executable) of each build of one kernel."""
    zr, c = os.path.join(HERE, name + ".zr"), os.path.join(HERE, name + ".c")
    out = lambda label: os.path.join(tmp, f"{name}-{label}")
    rows = [
        ("zarn-O0", [zarn, "build", "--target", target, "--tests=off", "-O0", "-o", out("zarn-O0"), zr]),
        ("zarn-O1", [zarn, "build", "--target", target, "--tests=off", "-O1", "-o", out("zarn-O1"), zr]),
    ]
    if target == "linux-arm64":
        rows.append(("gcc-O1", ["aarch64-linux-gnu-gcc", "-O1", "-static", "-o", out("gcc-O1"), c, "-lm"]))
    else:
        rows.append(("gcc-O1", ["gcc", "-O1", "-o", out("gcc-O1"), c, "-lm"]))
        if shutil.which("tcc"):
            rows.append(("tcc", ["tcc", "-o", out("tcc"), c, "-lm"]))
    return [(label, cmd, out(label)) for label, cmd in rows]


def timed_run(exe, target):
    start = time.perf_counter()
    r = subprocess.run(RUNNER[target] + [exe], capture_output=True, text=True, timeout=TIME_LIMIT)
    return time.perf_counter() - start, r


def ratio(a, b):
    return a / b if a and b else float("nan")


def geomean(values):
    values = [v for v in values if v == v]
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def main():
    zarn = os.path.abspath(sys.argv[1])
    args = sys.argv[2:]
    target = "linux"
    if args[:1] == ["--target"]:
        target, args = args[1], args[2:]
    runs = int(args[0]) if args else 5
    names = args[1:] or sorted(f[:-3] for f in os.listdir(HERE) if f.endswith(".zr"))
    with tempfile.TemporaryDirectory(prefix="zarn-kernels-") as tmp:
        plan = {}
        for name in names:
            plan[name] = builds(zarn, name, tmp, target)
            lines = set()
            for label, cmd, exe in plan[name]:
                r = subprocess.run(cmd, capture_output=True, text=True, timeout=TIME_LIMIT)
                if r.returncode != 0:
                    print(f"{name} {label}: build failed ({r.returncode}): {r.stderr.strip()}")
                    return 1
                _, r = timed_run(exe, target)
                if r.returncode != 0:
                    print(f"{name} {label}: status {r.returncode}")
                    return 1
                lines.add(r.stdout)
            if len(lines) != 1:
                print(f"{name}: the builds print different lines: {sorted(lines)}")
                return 1
        if runs == 0:
            print(f"ok: {len(names)} kernels print the same line in every build")
            return 0
        times = {(n, label): [] for n in names for label, _, _ in plan[n]}
        for _ in range(runs):
            for name in names:
                for label, _, exe in plan[name]:
                    elapsed, _ = timed_run(exe, target)
                    times[name, label].append(elapsed)
    for title, pick in (("fastest", min), ("median", statistics.median)):
        ms = lambda n, label: pick(times[n, label]) * 1000 if times.get((n, label)) else 0.0
        print(f"target {target}; {title} of {runs} runs, ms; ratios: zarn -O1 / gcc -O1, zarn -O0 / zarn -O1, tcc / zarn -O1")
        print(f"{'kernel':<12} {'zarn-O0':>8} {'zarn-O1':>8} {'gcc-O1':>8} {'tcc':>8}   "
              f"{'O1/gcc':>6} {'O0/O1':>6} {'tcc/O1':>6}")
        every, integer = [], []
        for n in names:
            row = (ratio(ms(n, "zarn-O1"), ms(n, "gcc-O1")), ratio(ms(n, "zarn-O0"), ms(n, "zarn-O1")),
                   ratio(ms(n, "tcc"), ms(n, "zarn-O1")))
            every.append(row)
            if not n.startswith("float_"):
                integer.append(row)
            print(f"{n:<12} {ms(n, 'zarn-O0'):8.1f} {ms(n, 'zarn-O1'):8.1f} {ms(n, 'gcc-O1'):8.1f} "
                  f"{ms(n, 'tcc'):8.1f}   " + " ".join(f"{v:6.2f}" for v in row))
        for label, rows in (("geomean, every kernel", every), ("geomean, integer kernels", integer)):
            if rows:
                print(f"{label:<48}   " + " ".join(f"{geomean(col):6.2f}" for col in zip(*rows)))
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
