#!/usr/bin/env python3
"""Builds programs written by the benchmark generator.

bench/gen_source.py writes programs that are meant to be well typed from
top to bottom: every body must check and compile. This builds a few seeds
of its integer-only Linux form (no float values, no imports) for Linux
x86-64 with --tests=off, so the examples the functions carry need no
runner, and requires a clean build: status 0, nothing printed, and an
executable that llvm-readelf accepts. A generated program is not meant to
run to a clean end (an index may fall outside its array), so it is not run.

Usage: generated_test.py <zarn> <gen_source.py> <seed>...
"""
import os
import shutil
import subprocess
import sys
import tempfile

SIZE_MIB = "0.25"


def main():
    zarn, gen = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed in sys.argv[3:]:
            src = os.path.join(tmp, "g%s.zr" % seed)
            exe = os.path.join(tmp, "g%s" % seed)
            subprocess.run([sys.executable, gen, "--linux", "--ints", src, SIZE_MIB, seed], check=True)
            r = subprocess.run([zarn, "build", "--tests=off", "--target", "linux", "-o", exe, src],
                               capture_output=True, text=True, timeout=300)
            if r.returncode != 0 or r.stdout or r.stderr:
                failures += 1
                print("seed %s: status %d" % (seed, r.returncode))
                print((r.stdout + r.stderr)[:4000])
                continue
            if not os.access(exe, os.X_OK):
                failures += 1
                print("seed %s: no executable written" % seed)
                continue
            if shutil.which("llvm-readelf"):
                e = subprocess.run(["llvm-readelf", "-h", "-l", exe], capture_output=True, text=True)
                if e.returncode != 0 or "warning" in e.stderr.lower():
                    failures += 1
                    print("seed %s: llvm-readelf: %s" % (seed, e.stderr[:2000]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
