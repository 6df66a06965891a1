#!/usr/bin/env python3
"""Run times and code sizes of the integer compute kernels (bench/kernels/,
the ones not named float_*) for linux-riscv64: each zarn program built at
-O0 and -O1 and its C twin with static `riscv64-linux-gnu-gcc -O1` (Debian
package gcc-riscv64-linux-gnu), all run under qemu-riscv64; beside them the
x86-64 builds (zarn -O1 and gcc -O1, run natively) for the x86-64 ratio.
Every build must print the same line before anything is timed. The builds
run in turn, round after round, so a slow spell of the machine falls on all
of them alike; the table gives each one's fastest and median run in
milliseconds, the ratios zarn -O0 / zarn -O1 and zarn -O1 / gcc -O1 on
RISC-V (from the fastest runs; medians in brackets), the x86-64 zarn -O1 /
gcc -O1 ratio, and the code bytes of the -O0 and -O1 executables, with
geometric means.

Usage: riscv64_kernels.py <zarn> [runs, default 5] [kernel names, default all integer kernels]
Run by hand on an idle machine; it is no test.
"""
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kernels")
TIME_LIMIT = 600
QEMU = ["qemu-riscv64"]


def builds(zarn, name, tmp):
    """(label, build command, run command prefix, executable) of each build."""
    zr, c = os.path.join(HERE, name + ".zr"), os.path.join(HERE, name + ".c")
    out = lambda label: os.path.join(tmp, f"{name}-{label}")
    zb = lambda target, level, label: [zarn, "build", "--target", target, "--tests=off", level, "-o", out(label), zr]
    rows = [
        ("rv-O0", zb("linux-riscv64", "-O0", "rv-O0"), QEMU),
        ("rv-O1", zb("linux-riscv64", "-O1", "rv-O1"), QEMU),
        ("rv-gcc", ["riscv64-linux-gnu-gcc", "-O1", "-static", "-o", out("rv-gcc"), c, "-lm"], QEMU),
        ("x64-O1", zb("linux", "-O1", "x64-O1"), []),
        ("x64-gcc", ["gcc", "-O1", "-o", out("x64-gcc"), c, "-lm"], []),
    ]
    return [(label, cmd, runner, out(label)) for label, cmd, runner in rows]


def timed_run(runner, exe):
    start = time.perf_counter()
    r = subprocess.run(runner + [exe], capture_output=True, text=True, timeout=TIME_LIMIT)
    return time.perf_counter() - start, r


def code_bytes(exe):
    """The file size of the first program header's segment (the code) past
    the headers at 0x120."""
    with open(exe, "rb") as f:
        data = f.read(128)
    return struct.unpack_from("<Q", data, 64 + 32)[0] - 0x120


def ratio(a, b):
    return a / b if a and b else float("nan")


def geomean(values):
    values = [v for v in values if v == v]
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def main():
    zarn = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    names = sys.argv[3:] or sorted(f[:-3] for f in os.listdir(HERE) if f.endswith(".zr") and not f.startswith("float_"))
    with tempfile.TemporaryDirectory(prefix="zarn-rv-kernels-") as tmp:
        plan = {}
        for name in names:
            plan[name] = builds(zarn, name, tmp)
            lines = set()
            for label, cmd, runner, exe in plan[name]:
                r = subprocess.run(cmd, capture_output=True, text=True, timeout=TIME_LIMIT)
                if r.returncode != 0:
                    print(f"{name} {label}: build failed ({r.returncode}): {r.stderr.strip()}")
                    return 1
                _, r = timed_run(runner, exe)
                if r.returncode != 0:
                    print(f"{name} {label}: status {r.returncode}")
                    return 1
                lines.add(r.stdout)
            if len(lines) != 1:
                print(f"{name}: the builds print different lines: {sorted(lines)}")
                return 1
        times = {(n, label): [] for n in names for label, _, _, _ in plan[n]}
        for _ in range(runs):
            for name in names:
                for label, _, runner, exe in plan[name]:
                    elapsed, _ = timed_run(runner, exe)
                    times[name, label].append(elapsed * 1000)
        sizes = {(n, label): code_bytes(exe) for n in names for label, _, _, exe in plan[n] if label.startswith("rv-O")}
    best = lambda n, label: min(times[n, label])
    med = lambda n, label: statistics.median(times[n, label])
    print(f"ms under qemu-riscv64 (x86-64 natively): fastest / median of {runs} interleaved runs")
    print(f"{'kernel':<10} {'rv-O0':>15} {'rv-O1':>15} {'rv-gcc':>15}   {'O0/O1':>11} {'O1/gcc':>11} "
          f"{'x64 O1/gcc':>10}   {'O0 bytes':>8} {'O1 bytes':>8}")
    rows = []
    for n in names:
        row = (ratio(best(n, "rv-O0"), best(n, "rv-O1")), ratio(med(n, "rv-O0"), med(n, "rv-O1")),
               ratio(best(n, "rv-O1"), best(n, "rv-gcc")), ratio(med(n, "rv-O1"), med(n, "rv-gcc")),
               ratio(best(n, "x64-O1"), best(n, "x64-gcc")), ratio(sizes[n, "rv-O1"], sizes[n, "rv-O0"]))
        rows.append(row)
        cell = lambda label: f"{best(n, label):7.1f}/{med(n, label):7.1f}"
        print(f"{n:<10} {cell('rv-O0')} {cell('rv-O1')} {cell('rv-gcc')}   {row[0]:5.2f}({row[1]:4.2f}) "
              f"{row[2]:5.2f}({row[3]:4.2f}) {row[4]:10.2f}   {sizes[n, 'rv-O0']:8d} {sizes[n, 'rv-O1']:8d}")
    g = [geomean(col) for col in zip(*rows)]
    print(f"geomean: -O0/-O1 {g[0]:.2f} ({g[1]:.2f}), -O1/gcc {g[2]:.2f} ({g[3]:.2f}), x86-64 -O1/gcc {g[4]:.2f}, "
          f"code -O1/-O0 {g[5]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
