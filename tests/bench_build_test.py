#!/usr/bin/env python3
"""bench-build on a small program: the report's eight lines in order, its
counts against the executable `build` writes for the same source (the
laid-out image is the file), the phase times adding up to the best time
within truncation, and the phase-marks file of ZARN_PHASE_MARKS (five lines
per run and one "end" line, readings never decreasing).

Usage: bench_build_test.py <zarn>
"""
import os
import subprocess
import sys
import tempfile

SOURCE = """use io;
i32 twice(i32 v) { ret v * 2; }
i32 main() {
    io.println("hi");
    ret twice(2);
}
"""
LABELS = ["modules", "functions", "bytes", "load+parse", "collect", "compile", "layout", "best"]
RUNS = 3


def main():
    zarn = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="zarn-bench-") as tmp:
        with open(os.path.join(tmp, "p.zr"), "w") as f:
            f.write(SOURCE)
        marks = os.path.join(tmp, "marks.txt")
        env = dict(os.environ, ZARN_PHASE_MARKS=marks)
        r = subprocess.run([zarn, "bench-build", "p.zr", str(RUNS)], cwd=tmp, env=env, capture_output=True,
                           text=True, timeout=120)
        if r.returncode != 0 or r.stderr:
            print(f"bench-build: status {r.returncode}, {r.stderr}")
            return 1
        lines = r.stdout.splitlines()
        got_labels = [line[:13].strip() for line in lines]
        if got_labels != LABELS or any(len(line) < 14 or line[12] != " " for line in lines):
            failures.append(f"lines {lines!r}")
        else:
            v = {label: int(line[13:]) for label, line in zip(LABELS, lines)}
            b = subprocess.run([zarn, "build", "p.zr"], cwd=tmp, capture_output=True, text=True, timeout=120)
            size = os.path.getsize(os.path.join(tmp, "p.exe")) if b.returncode == 0 else -1
            if v["bytes"] != size:
                failures.append(f"bytes {v['bytes']}, but build writes {size}")
            # The program and the modules it uses (io, fmt).
            if v["modules"] < 2 or v["functions"] < 3:
                failures.append(f"counts {v}")
            phases = v["load+parse"] + v["collect"] + v["compile"] + v["layout"]
            if not (v["best"] - 4 <= phases <= v["best"]):
                failures.append(f"phases add up to {phases}, best is {v['best']}")
        with open(marks) as f:
            rows = [line.split() for line in f.read().splitlines()]
        names = [row[1] for row in rows]
        want = ["load+parse", "collect", "compile", "layout", "release"] * RUNS + ["end"]
        if names != want:
            failures.append(f"marks names {names}")
        readings = [int(row[0]) for row in rows]
        if readings != sorted(readings):
            failures.append(f"marks readings decrease: {readings}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
